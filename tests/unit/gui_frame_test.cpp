// The frame update driven headless: operation events, output trimming, repaint pacing, the close
// guard and which dialog is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "gui/gui.h"
#include "gui/views/dialogs.h"
#include "gui/widgets/credit_row.h"
#include "tests/fixtures/headless_imgui.h"

namespace {

using operations::Finished;
using operations::Operation;
using operations::Output;
using namespace std::chrono_literals;

// Each test sets public fields of the window object or sends events through a channel it holds,
// runs one or more frames, and then checks the fields, the returned commands and the drawn dialog.
// The object lives as long as the test, so loops over several cases have to clear what the
// previous case left behind. Some tests start a real operation instead and keep drawing frames
// until it reports its end.
class GuiFrame : public ::testing::Test {
  protected:
    explicit GuiFrame(bool setup = false) : gui(setup, nullptr, "light") {}

    // One frame; the window is busy exactly while it holds an operation channel.
    gui::WindowCommands frame(const gui::FrameInput& input = {}) {
        // The commands start out fresh in each frame, so a repaint or close request seen by a test
        // comes from that frame alone. The check below runs in every frame of every test that uses
        // this helper, so busy and the channel cannot drift apart unnoticed.
        gui::WindowCommands commands;
        imgui.frame([&] { gui.update(input, commands); });
        EXPECT_EQ(gui.busy, gui.operation_events.has_value());
        return commands;
    }

    // What the start of an operation leaves behind, with the sending end kept by the test.
    operations::EventSender begin_operation() {
        // Replacing the receiver drops whatever channel was there before. Neither the output nor
        // the message is cleared here, so a test that begins several operations clears them
        // itself. The caller has to keep the sender for as long as it wants to send.
        auto [sender, receiver] = platform::make_channel<operations::Event>();
        gui.operation_events = std::move(receiver);
        gui.busy = true;
        return sender;
    }

    static std::string dialog_drawn() {
        // The ids are tried in the same order as the dialogs' priority, and the first one drawn is
        // the answer; a later one drawn in the same frame would not be reported.
        for (const char* id : {gui::system_info_dialog_id, gui::message_dialog_id,
                               gui::uninstall_dialog_id, gui::authorization_dialog_id})
            if (gui_test::HeadlessImGui::drawn(id)) return id;
        return "none";
    }

    // Declared before the window object, so the ImGui context exists when that object is
    // constructed and is still there when it is destroyed.
    gui_test::HeadlessImGui imgui;
    gui::Gui gui;
};

// Fills the output up to the limit with one event and crosses it, or just reaches it, with a
// second. Both events wait in the channel and are taken in by a single frame.
TEST_F(GuiFrame, OutputIsAppendedAsReceivedAndTrimmedOnACharacterBoundary) {
    struct Case {
        const char* name;
        std::string first;   // fills the output
        std::string second;  // the append that crosses the limit
        std::string kept;    // what remains
    };
    const std::string a999999(999'999, 'a');
    // Crossing 2,000,000 bytes cuts the output back to its last 1,000,000. With 2,000,001 bytes
    // the cut falls at 1,000,001. In the two-byte case the character occupies bytes 1,000,000 and
    // 1,000,001, so the cut moves to 1,000,002 and 999,998 letters plus "b" remain. In the
    // four-byte case it moves to 1,000,004, leaving 999,996 letters plus "b".
    const Case cases[] = {
        // 2,000,001 bytes: the cut at byte 1,000,001 lies between two characters.
        {"boundary", std::string(2'000'000, 'a'), "b", a999999 + "b"},
        // The cut falls on the second byte of "é": it moves forward past it.
        {"two-byte", std::string(1'000'000, 'a') + "\xC3\xA9" + std::string(999'998, 'a'), "b",
         std::string(999'998, 'a') + "b"},
        // The cut falls on the second byte of a four-byte character.
        {"four-byte", std::string(1'000'000, 'a') + "\xF0\x9F\x98\x80" + std::string(999'996, 'a'),
         "b", std::string(999'996, 'a') + "b"},
        // Exactly at the limit nothing is cut.
        {"at limit", std::string(1'999'999, 'a'), "b", std::string(1'999'999, 'a') + "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto events = begin_operation();
        events.send(Output{c.first});
        events.send(Output{c.second});
        frame();
        // The sizes are compared first because they make a short failure message. The contents are
        // compared inside EXPECT_TRUE, since EXPECT_EQ would print up to two million characters of
        // each side.
        EXPECT_EQ(gui.output.size(), c.kept.size());
        EXPECT_TRUE(gui.output == c.kept);
        // Finishing the operation clears busy and drops the channel. The output, message and kind
        // are then reset by hand, because the next case counts its bytes from an empty output.
        events.send(Finished{Operation::Update, std::string("Update completed successfully.")});
        frame();
        gui.output.clear();
        gui.message.reset();
        gui.message_kind.reset();
    }
}

// A long flood cut back again and again, several times within one frame, keeps what cutting after
// every piece would keep; it reuses the room it freed instead of growing, and the finished
// operation keeps no more room than its output needs.
TEST_F(GuiFrame, AFloodReusesItsRoomAndTheFinishedOutputKeepsNoSpare) {
    // The string built alongside is a plain model of the trimming, cut after every piece, while
    // the window takes in hundreds of pieces per frame. Both must end up with the same bytes at
    // each comparison.
    auto events = begin_operation();
    // Pieces of 4,099 bytes with a three-byte character at every offset in turn, so that cuts fall
    // inside characters too.
    constexpr size_t piece_size = 4096 + 3;
    std::string expected;
    size_t largest = 0;
    for (int k = 0; k < 6000; ++k) {
        // The offset runs from 0 to 4096 and starts again at 0 with k = 4097. The letters before
        // and after the check mark always add up to 4096 bytes, so every piece is 4,099 bytes long
        // wherever its three-byte character sits.
        const size_t offset = static_cast<size_t>(k) % 4097;
        const std::string piece = std::string(offset, static_cast<char>('a' + k % 26)) + "\u2713" +
                                  std::string(4096 - offset, 'x');
        events.send(Output{piece});
        expected += piece;
        if (expected.size() > gui::output_limit) {
            // The model keeps the last output_keep bytes. A byte of the form 10xxxxxx continues a
            // UTF-8 character, so the cut steps forward over such bytes and the kept text starts
            // with a whole character, at most a few bytes short of output_keep.
            size_t cut = expected.size() - gui::output_keep;
            while ((static_cast<unsigned char>(expected[cut]) & 0xC0) == 0x80) ++cut;
            expected.erase(0, cut);
        }
        // 700 pieces are 2,869,300 bytes, more than the limit, so each of these frames has to cut
        // at least once. The frames come after 700, 1,400 and so on up to 5,600 pieces; the last
        // 400 are left for the frame after the loop.
        if (k % 700 == 699) {
            frame();
            ASSERT_TRUE(gui.output == expected) << "after " << k + 1 << " pieces";
            largest = std::max(largest, gui.output.capacity());
        }
    }
    frame();
    EXPECT_TRUE(gui.output == expected);
    // The flood totals 24,594,000 bytes, while this bound is 4,008,198, so a buffer that kept
    // growing with the input would fail here.
    EXPECT_LE(largest, 2 * gui::output_limit + 2 * piece_size);
    // A copy of its own, so that the comparison still has the old text after the finished
    // operation has given back its spare room.
    const std::string before(gui.output.view());
    events.send(Finished{Operation::Update, std::string("Update completed successfully.")});
    frame();
    EXPECT_TRUE(gui.output == before);
    EXPECT_LT(gui.output.capacity(), before.size() + 64);
}

// The first piece ends in the middle of a word, so any separator added between events would show
// up in the text.
TEST_F(GuiFrame, PiecesJoinWithoutSeparatorsAndStayWhileBusy) {
    auto events = begin_operation();
    events.send(Output{"Reading pack"});
    events.send(Output{"age lists...\nDone"});
    auto commands = frame();
    EXPECT_EQ(gui.output, "Reading package lists...\nDone");
    EXPECT_TRUE(gui.busy);
    // Events reach the channel without any user input, so a busy window has to ask for its next
    // frame itself or the new output would not appear until the mouse moved.
    EXPECT_EQ(commands.repaint_request(), 50ms);
    events.send(Output{"\n"});
    events.send(Finished{
        Operation::Update,
        std::unexpected(std::string("Process failed (exit status: 1). Check the output above."))});
    // The last output and the failure arrive in the same frame. The events are handled in the
    // order they were sent, so the final newline is still appended before the operation ends.
    commands = frame();
    EXPECT_EQ(gui.output, "Reading package lists...\nDone\n");
    EXPECT_FALSE(gui.busy);
    EXPECT_EQ(gui.message,
              "Operation failed: Process failed (exit status: 1). Check the output above.");
    EXPECT_FALSE(gui.message_kind);
    EXPECT_EQ(dialog_drawn(), gui::message_dialog_id);
    // Once the message is dismissed the idle window asks for no frames of its own.
    gui.message.reset();
    commands = frame();
    EXPECT_EQ(commands.repaint_request(), std::nullopt);
}

// With no operation running and no dialog pending, the fingerprint attempt is the one remaining
// reason to repaint; taking it away must bring the window back to idle.
TEST_F(GuiFrame, AFingerprintAttemptKeepsFramesComingWithoutInput) {
    gui.authorize(Operation::Install);
    gui.pending_operation.reset();  // the attempt outlives its dialog until it is drained
    EXPECT_EQ(frame().repaint_request(), 50ms);
    gui.fingerprint_attempt.reset();
    EXPECT_EQ(frame().repaint_request(), std::nullopt);
}

TEST_F(GuiFrame, FinishedSetsTheResultFieldsByOperationAndOutcome) {
    // One row is one result and the full state it must leave: message, kind, close flag, system
    // report and dialog. An empty optional means that the field stays unset. A success can set a
    // kind, whereas the failure rows expect the prefixed message and no kind.
    struct Case {
        Operation operation;
        std::expected<std::string, std::string> result;
        std::optional<std::string> message;
        gui::OptionalOperation kind;
        bool close_after;
        std::optional<std::string> system_info;
        std::string dialog;
    };
    const std::string none = "none";
    const Case cases[] = {
        {Operation::Generate,
         "The update script was generated successfully.",
         "The update script was generated successfully.",
         Operation::Generate,
         false,
         {},
         gui::message_dialog_id},
        {Operation::PrivilegedUpdate,
         "Update completed successfully.",
         "Update completed successfully.",
         Operation::PrivilegedUpdate,
         false,
         {},
         gui::message_dialog_id},
        {Operation::Install,
         "Setup complete. Solvane is available from your applications menu.",
         "Setup complete. Solvane is available from your applications menu.",
         Operation::Install,
         true,
         {},
         gui::message_dialog_id},
        {Operation::Uninstall,
         "Solvane was removed. Your user-local data was preserved.",
         "Solvane was removed. Your user-local data was preserved.",
         Operation::Uninstall,
         true,
         {},
         gui::message_dialog_id},
        {Operation::Update, "", {}, {}, false, {}, none},
        {Operation::SystemInfo,
         "Distribution: Debian",
         {},
         {},
         false,
         "Distribution: Debian",
         gui::system_info_dialog_id},
        {Operation::SystemInfo, "", {}, {}, false, "", gui::system_info_dialog_id},
        {Operation::Generate,
         std::unexpected(std::string("x")),
         "Operation failed: x",
         {},
         false,
         {},
         gui::message_dialog_id},
        {Operation::SystemInfo,
         std::unexpected(std::string("y")),
         "Operation failed: y",
         {},
         false,
         {},
         gui::message_dialog_id},
    };
    for (const Case& c : cases) {
        // The operation's number and the result text together name the row in a failure message,
        // since the same operation occurs in more than one row.
        SCOPED_TRACE(static_cast<int>(c.operation));
        SCOPED_TRACE(c.result ? *c.result : c.result.error());
        // The window object is shared by all rows. A system report left from an earlier row would
        // also be drawn ahead of the message dialog the next row expects.
        gui.message.reset();
        gui.message_kind.reset();
        gui.system_info.reset();
        gui.close_after_message = false;
        auto events = begin_operation();
        events.send(Finished{c.operation, c.result});
        frame();
        EXPECT_FALSE(gui.busy);
        EXPECT_EQ(gui.message, c.message);
        EXPECT_TRUE(gui.message_kind == c.kind);
        EXPECT_EQ(gui.close_after_message, c.close_after);
        EXPECT_EQ(gui.system_info, c.system_info);
        EXPECT_EQ(dialog_drawn(), c.dialog);
    }
}

// The kind belongs to the message of a successful operation. If it survived the failure, the new
// text would be treated as the result of the earlier update.
TEST_F(GuiFrame, AFailureReplacesASuccessMessageAndItsKind) {
    gui.message = "Update completed successfully.";
    gui.message_kind = Operation::Update;
    auto events = begin_operation();
    events.send(Finished{Operation::Generate, std::unexpected(std::string("disk full"))});
    frame();
    EXPECT_EQ(gui.message, "Operation failed: disk full");
    EXPECT_FALSE(gui.message_kind);
}

// Every field starts with a leftover from an earlier attempt. The event is handed over directly,
// without a frame, so the checks see what the handler did before any dialog is drawn and can
// change it, such as the request to focus the password.
TEST_F(GuiFrame, AuthorizationRequiredResetsTheAuthorizationState) {
    gui.password = platform::WipingText("left over");
    gui.auth_notice = gui::using_password_notice;
    gui.fingerprint_waiting = true;
    gui.ime_preedit = true;
    gui.handle_operation_event(operations::AuthorizationRequired{});
    EXPECT_TRUE(gui.pending_operation == Operation::PrivilegedUpdate);
    EXPECT_TRUE(gui.password.empty());
    EXPECT_TRUE(gui.focus_password);
    EXPECT_FALSE(gui.ime_preedit);
    EXPECT_FALSE(gui.fingerprint_waiting);
    EXPECT_FALSE(gui.auth_notice);
    EXPECT_TRUE(gui.fingerprint_attempt);
}

// Both events are taken in by one frame. The Finished ends the operation but must leave the
// pending authorization alone and add no message, which would be drawn ahead of the authorization
// dialog.
TEST_F(GuiFrame, AuthorizationRequiredThenFinishedOpensOnlyTheAuthorizationDialog) {
    auto events = begin_operation();
    events.send(operations::AuthorizationRequired{});
    events.send(Finished{Operation::Update, std::string()});
    auto commands = frame();
    EXPECT_FALSE(gui.busy);
    EXPECT_TRUE(gui.pending_operation == Operation::PrivilegedUpdate);
    EXPECT_FALSE(gui.message);
    EXPECT_EQ(dialog_drawn(), gui::authorization_dialog_id);
    // The attempt started with the dialog keeps frames coming without input.
    ASSERT_TRUE(commands.repaint_request());
    // Only an upper limit is checked, so an earlier repaint is accepted as well.
    EXPECT_LE(*commands.repaint_request(), 50ms);
}

// Here the dialog is already on screen while the operation still counts as busy, and the Finished
// that follows must not close it.
TEST_F(GuiFrame, AuthorizationRequiredArrivingInALaterFrameThanItsFinished) {
    auto events = begin_operation();
    events.send(operations::AuthorizationRequired{});
    frame();
    EXPECT_TRUE(gui.busy);
    EXPECT_EQ(dialog_drawn(), gui::authorization_dialog_id);
    events.send(Finished{Operation::Update, std::string()});
    frame();
    EXPECT_FALSE(gui.busy);
    EXPECT_TRUE(gui.pending_operation == Operation::PrivilegedUpdate);
    EXPECT_EQ(dialog_drawn(), gui::authorization_dialog_id);
}

// sudo stopped at a question the password could not answer: once the operation is over, the
// dialog asks again for the same operation, with no failure message; "Sorry, try again." only
// after a wrong password (for another account's password the prompt itself says whose).
TEST_F(GuiFrame, APasswordRefusedOperationAsksAgainInsteadOfFailing) {
    for (bool wrong_password : {true, false}) {
        SCOPED_TRACE(wrong_password);
        gui.message.reset();
        auto events = begin_operation();
        // The refusal goes first, as the window has to know of it when the Finished arrives. The
        // error carried by that Finished is then not shown as a failure, and its operation becomes
        // the pending one.
        events.send(operations::PasswordRefused{wrong_password});
        events.send(
            Finished{Operation::Install, std::unexpected(std::string("Sorry, try again."))});
        frame();
        EXPECT_FALSE(gui.busy);
        EXPECT_FALSE(gui.message);
        EXPECT_TRUE(gui.pending_operation == Operation::Install);
        EXPECT_EQ(dialog_drawn(), gui::authorization_dialog_id);
        if (wrong_password)
            EXPECT_EQ(gui.auth_notice, gui::wrong_password_notice);
        else
            EXPECT_FALSE(gui.auth_notice);
        // Takes the authorization dialog away by hand, so that the second operation starts from a
        // window with nothing pending.
        gui.pending_operation.reset();

        // The next operation's failure is a failure again.
        auto next = begin_operation();
        next.send(Finished{Operation::Install, std::unexpected(std::string("disk full"))});
        frame();
        EXPECT_EQ(gui.message, "Operation failed: disk full");
    }
}

TEST_F(GuiFrame, CloseIsRefusedWhileBusyAndAllowedAfterFinished) {
    auto events = begin_operation();
    gui::FrameInput close;
    close.close_requested = true;
    // The request is repeated to show that a refusal leaves nothing behind that would let a later
    // attempt through, and that the notice comes back after it has been dismissed.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        auto commands = frame(close);
        EXPECT_TRUE(commands.close_cancelled());
        EXPECT_FALSE(commands.close_requested());
        EXPECT_EQ(gui.message, "Wait for the current operation to finish before closing.");
        EXPECT_EQ(dialog_drawn(), gui::message_dialog_id);
        gui.message.reset();  // dismissed
    }
    // A request in a frame without one is not a close.
    EXPECT_FALSE(frame().close_cancelled());

    events.send(Finished{Operation::Generate,
                         std::string("The update script was generated successfully.")});
    // The Finished and the close request meet in the same frame. The events have to be handled
    // before the request is judged: in the other order the window would still be busy and the
    // close would be cancelled. The message is then the operation's result and not the waiting
    // notice.
    auto commands = frame(close);
    EXPECT_FALSE(gui.busy);
    EXPECT_FALSE(commands.close_cancelled());
    EXPECT_EQ(gui.message, "The update script was generated successfully.");
}

// A termination signal closes an idle window at once; during an operation it shows the same notice
// as a close, and the window closes by itself as soon as the operation has finished.
TEST_F(GuiFrame, TerminationWaitsForTheOperationAndThenClosesWithoutInput) {
    gui::FrameInput terminate;
    terminate.close_requested = terminate.termination_requested = true;
    EXPECT_FALSE(frame(terminate).close_cancelled()) << "idle: closes at once";

    auto events = begin_operation();
    // The close is cancelled now but the termination has to be remembered, because the frames that
    // follow carry no request of their own.
    auto commands = frame(terminate);
    EXPECT_TRUE(commands.close_cancelled());
    EXPECT_EQ(gui.message, "Wait for the current operation to finish before closing.");
    events.send(Output{"still running\n"});
    commands = frame();
    EXPECT_FALSE(commands.close_requested());
    EXPECT_EQ(gui.output, "still running\n");

    events.send(Finished{Operation::Generate,
                         std::string("The update script was generated successfully.")});
    // No input is passed here, so the close request comes from the window itself, acting on the
    // signal it put off earlier. An ordinary refused close is not repeated like this.
    commands = frame();
    EXPECT_FALSE(gui.busy);
    EXPECT_TRUE(commands.close_requested());
}

TEST_F(GuiFrame, RefusingACloseKeepsTheKindAndCloseFlagOfTheMessage) {
    gui.message = "Setup complete. Solvane is available from your applications menu.";
    gui.message_kind = Operation::Install;
    gui.close_after_message = true;
    // The returned sender is discarded at once, so the next frame finds a channel without events.
    // The window is still busy when the close request is judged.
    begin_operation();
    gui::FrameInput close;
    close.close_requested = true;
    frame(close);
    // Only the text is replaced. The kind and the flag record what the finished installation still
    // calls for, so the notice must not erase them.
    EXPECT_EQ(gui.message, "Wait for the current operation to finish before closing.");
    EXPECT_TRUE(gui.message_kind == Operation::Install);
    EXPECT_TRUE(gui.close_after_message);
}

// All four dialogs are wanted at once and are then withdrawn one at a time, from the highest
// priority down. Each frame must draw the next in line: system report, message, uninstall
// confirmation, authorization.
TEST_F(GuiFrame, DialogsFollowTheirOrderOfPriority) {
    gui.system_info = "Kernel: 6.1";
    gui.message = "notice";
    gui.confirm_uninstall = true;
    gui.pending_operation = Operation::Uninstall;
    frame();
    EXPECT_EQ(dialog_drawn(), gui::system_info_dialog_id);
    gui.system_info.reset();
    frame();
    EXPECT_EQ(dialog_drawn(), gui::message_dialog_id);
    gui.message.reset();
    frame();
    EXPECT_EQ(dialog_drawn(), gui::uninstall_dialog_id);
    gui.confirm_uninstall = false;
    frame();
    EXPECT_EQ(dialog_drawn(), gui::authorization_dialog_id);
    gui.pending_operation.reset();
    frame();
    EXPECT_EQ(dialog_drawn(), "none");
    // No dialog is left in ImGui's popup stack to block the window.
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
}

TEST_F(GuiFrame, EscapeCancelsTheAuthorizationDialog) {
    gui.authorize(Operation::Install);
    gui.password = platform::WipingText("typed");
    // The dialog is drawn once without the key, so that Escape reaches a dialog that is already
    // open. Cancelling has to drop the pending operation, the typed password and the fingerprint
    // attempt together.
    frame();
    EXPECT_EQ(dialog_drawn(), gui::authorization_dialog_id);
    gui::FrameInput escape;
    escape.escape_pressed = true;
    frame(escape);
    EXPECT_FALSE(gui.pending_operation);
    EXPECT_TRUE(gui.password.empty());
    EXPECT_FALSE(gui.fingerprint_attempt);
    // The fields are cleared in the frame that sees the key; whether the dialog has gone is
    // checked one frame later.
    frame();
    EXPECT_EQ(dialog_drawn(), "none");
}

TEST_F(GuiFrame, StartAuthorizedMovesThePasswordAndRunsTheOperationToItsEnd) {
    gui.output = "old output";
    gui.password = platform::WipingText("secret");
    // The checks right after this call run before any frame, so the cleared output, the emptied
    // password and the open channel are the work of the call itself.
    gui.start_authorized(Operation::SystemInfo, false);
    EXPECT_TRUE(gui.busy);
    EXPECT_TRUE(gui.operation_events.has_value());
    EXPECT_TRUE(gui.output.empty());
    EXPECT_TRUE(gui.password.empty());
    // The operation ends with exactly one Finished, which lands in the System Info dialog or,
    // should it fail, in the message dialog.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The operation runs for real and its events are only taken in by frames, so the loop keeps
    // drawing. The deadline of 60 seconds turns an operation that never ends into a failed check
    // and not a hanging test.
    while (gui.busy && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(gui.busy);
    EXPECT_TRUE(gui.system_info || gui.message);
}

TEST_F(GuiFrame, ANewOperationDropsTheChannelOfTheOldOne) {
    auto old_events = begin_operation();
    gui.start_authorized(Operation::SystemInfo, false);
    // Sent after the new operation has replaced the channel. If the window still listened to the
    // old one, this event would end the new operation early and show its failure.
    old_events.send(Finished{Operation::Generate, std::unexpected(std::string("stale"))});
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (gui.busy && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(gui.busy);
    EXPECT_NE(gui.message, "Operation failed: stale");
}

// Adds nothing to the fixture; the separate name gives the fingerprint tests a suite of their own.
class GuiFingerprintDrain : public GuiFrame {};

TEST_F(GuiFingerprintDrain, NoticeOnlyWhenTheReaderHadBeenWaiting) {
    // An unavailable reader is only worth a notice if the user had been told to use it. Without a
    // Waiting event first, the attempt ends silently, and in both cases the pending operation
    // stays so that the password can still be used.
    for (bool waited : {false, true}) {
        SCOPED_TRACE(waited);
        gui.auth_notice.reset();
        gui.fingerprint_waiting = false;
        gui.pending_operation = Operation::Install;
        if (waited) gui.handle_fingerprint_event(fingerprint::Event::Waiting);
        EXPECT_EQ(gui.fingerprint_waiting, waited);
        gui.handle_fingerprint_event(fingerprint::Event::Unavailable);
        EXPECT_FALSE(gui.fingerprint_waiting);
        EXPECT_FALSE(gui.fingerprint_attempt);
        EXPECT_EQ(gui.auth_notice.has_value(), waited);
        if (waited) {
            EXPECT_EQ(*gui.auth_notice, gui::fingerprint_unavailable_notice);
        }
        EXPECT_TRUE(gui.pending_operation == Operation::Install);
    }
}

TEST_F(GuiFingerprintDrain, AuthorizedStartsThePendingOperationWithoutThePassword) {
    gui.pending_operation = Operation::SystemInfo;  // any operation: the flow does not care
    gui.password = platform::WipingText("partly typ");
    gui.fingerprint_waiting = true;
    gui.handle_fingerprint_event(fingerprint::Event::Authorized);
    EXPECT_FALSE(gui.pending_operation);
    EXPECT_TRUE(gui.password.empty());
    EXPECT_FALSE(gui.fingerprint_waiting);
    EXPECT_TRUE(gui.busy);
    // Draws frames until the started operation is over, so it does not outlive the window object
    // of this test.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (gui.busy && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(gui.busy);
}

// Draws the row without the rest of the window, from the fixed point (10, 10), so the tests can
// work out pointer positions from the row's own measures.
class GuiCreditRow : public GuiFrame {
  protected:
    // The credit row alone at the window's top left.
    void draw_row() {
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 100));
            ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            gui.credit_row();
            ImGui::End();
        });
    }
};

TEST_F(GuiCreditRow, BadgeShowsTheNoticesWithATooltip) {
    // The badge is 18 x 18, centred in the 24 high row.
    const ImVec2 badge(10 + 9, 10 + 12);
    gui.message = "older text";
    gui.message_kind = Operation::Generate;
    // Two frames are needed because ImGui finds the hovered window from the windows of the frame
    // before; in the first one the row's window is new. "##Tooltip_00" is the name ImGui itself
    // gives to its first tooltip window.
    imgui.pointer(badge, false);
    draw_row();
    draw_row();
    EXPECT_TRUE(gui_test::HeadlessImGui::drawn("##Tooltip_00"));
    // A click takes a frame with the button down and one with it up. The notice replaces the older
    // text and clears the kind, as it is not the result of an operation.
    imgui.pointer(badge, true);
    draw_row();
    imgui.pointer(badge, false);
    draw_row();
    EXPECT_EQ(gui.message, gui::license_notice_text);
    EXPECT_FALSE(gui.message_kind);
}

// The pointer is at x = 50, while the badge spans x = 10 to 28, at the same height as the badge's
// centre. A full click there must leave the message unset.
TEST_F(GuiCreditRow, RowIsOneInteractionHighAndClicksBesideTheBadgeDoNothing) {
    float height = 0;
    imgui.pointer(ImVec2(10 + 40, 10 + 12), false);
    for (bool down : {false, true, false}) {
        imgui.pointer(ImVec2(10 + 40, 10 + 12), down);
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 100));
            ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            gui.credit_row();
            // Reads the size of the last item, so it has to come directly after the row is drawn
            // and before the window ends.
            height = ImGui::GetItemRectSize().y;
            ImGui::End();
        });
    }
    EXPECT_EQ(height, 24.0f);
    EXPECT_FALSE(gui.message);
}

}  // namespace
