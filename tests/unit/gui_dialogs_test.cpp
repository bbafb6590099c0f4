// The dialogs driven headless through the frame update: which one shows, which button closes it,
// what closing does, and what does not close them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gui/gui.h"
#include "gui/views/dialogs.h"
#include "tests/unit/gui_main_view_support.h"

namespace {

using gui_test::Script;
using operations::Finished;
using operations::Operation;

// Each test sets the public fields of a real Gui, such as message or system_info, and lets script
// draw frames in which the dialogs appear. A test then reads back three things: those fields, the
// windows ImGui holds, and the two command flags copied out after each update. No operation runs;
// results are handed in as finished events.
class DialogsTest : public ::testing::Test {
  protected:
    DialogsTest()
        : gui(false, nullptr, "light"), script(imgui, [this] {
              gui::WindowCommands commands;
              gui.update(input, commands);
              // The commands object is new in each frame, and one click may take several frames.
              // The flag is therefore latched, and a test that checks several cases has to clear
              // it itself.
              close_requested = close_requested || commands.close_requested();
              typed_text_taken = commands.typed_text_taken();
          }) {}

    static ImGuiWindow* dialog(const char* id) {
        // ImGui remembers a window by name after it is no longer drawn, so finding it proves
        // nothing. Active is set only if the window was begun in the latest frame, which is why a
        // closed dialog gives nullptr here.
        ImGuiWindow* window = ImGui::FindWindowByName(id);
        return window && window->Active ? window : nullptr;
    }
    // The middle of a button `width` × `height` at the bottom of the dialog, `x` from its content's
    // left edge.
    static ImVec2 bottom_button(const ImGuiWindow& window, float x, float height) {
        // Measured from the bottom edge because a dialog's height follows its text. With a height
        // of 32 the point lies 16 above the bottom padding.
        return ImVec2(window.Pos.x + window.WindowPadding.x + x,
                      window.Pos.y + window.Size.y - window.WindowPadding.y - height / 2);
    }
    // Refers to the last drawn frame, so the pointer has to be moved with script.hover first.
    ImGuiID hovered() const { return ImGui::GetCurrentContext()->HoveredId; }

    gui_test::HeadlessImGui imgui;
    gui::Gui gui;
    gui::FrameInput input;
    bool close_requested = false;
    bool typed_text_taken = false;  // in the last frame
    // Declared last because it is constructed from imgui and its callback uses the members above,
    // which must outlive it.
    Script script;
};

TEST_F(DialogsTest, SystemInfoComesBeforeTheNoticeWhichFollowsWhenItIsClosed) {
    // Both are set before the first frame, so the order in which the dialogs show comes from the
    // Gui and not from which was set first.
    gui.message = std::string(gui::close_refused_text);
    gui.system_info = "Distribution: Debian GNU/Linux 12 (bookworm)\nArchitecture: x86_64";
    script.frames(3);
    ImGuiWindow* info = dialog(gui::system_info_dialog_id);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(dialog(gui::message_dialog_id), nullptr);

    // The content is 450 wide, so this is 405 from its left edge: 45 in from the right, where this
    // dialog has its button.
    const ImVec2 close = bottom_button(*info, 450 - 45, 32);
    script.hover(close);
    // Checked before the click, so that a button that has moved fails here and is not mistaken for
    // one that does nothing.
    EXPECT_EQ(hovered(), gui_test::item_id(*info, "Close"));
    script.click(close);
    EXPECT_FALSE(gui.system_info);
    // Closing the first dialog must leave the waiting notice untouched, or there would be nothing
    // to show next.
    EXPECT_EQ(gui.message, gui::close_refused_text);
    EXPECT_NE(dialog(gui::message_dialog_id), nullptr);
    EXPECT_FALSE(close_requested);
}

TEST_F(DialogsTest, ResultsShowDoneOrCloseAndOnlyInstallAndUninstallCloseTheWindow) {
    struct Case {
        Operation operation;
        std::expected<std::string, std::string> result;
        bool success_layout;
        bool closes_window;
    };
    // The success layout belongs to the three operations that have success texts. Install and
    // Uninstall succeed in the plain layout and close the window, while a failure is plain and
    // leaves it open, even for Install.
    const Case cases[] = {
        {Operation::Generate, "whatever the operation said", true, false},
        {Operation::Update, "Update completed successfully.", true, false},
        {Operation::PrivilegedUpdate, "Update completed successfully.", true, false},
        {Operation::Install, "Setup complete.", false, true},
        {Operation::Uninstall, "Solvane was removed.", false, true},
        {Operation::Generate, std::unexpected(std::string("disk full")), false, false},
        {Operation::Install, std::unexpected(std::string("sudo: 1 incorrect password attempt")),
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        SCOPED_TRACE(c.result ? *c.result : c.result.error());
        // Without this the request latched by the successful Uninstall would still be set in the
        // failed Generate case after it.
        close_requested = false;
        gui.busy = true;
        gui.handle_operation_event(Finished{c.operation, c.result});
        gui.busy = false;
        script.frames(3);
        ImGuiWindow* shown = dialog(gui::message_dialog_id);
        ASSERT_NE(shown, nullptr);
        // "Done" is a glass button in the middle of the success layout; "Close" an ordinary
        // button at the left of the plain one.
        const ImVec2 button = c.success_layout ? bottom_button(*shown, 390 / 2, 32)
                                               : bottom_button(*shown, 10, ImGui::GetFrameHeight());
        script.hover(button);
        EXPECT_EQ(hovered(), gui_test::item_id(*shown, c.success_layout ? "Done" : "Close"));
        script.click(button);
        EXPECT_FALSE(gui.message);
        // The kind has to go together with the message, or the next message could be laid out as
        // the result of an earlier operation.
        EXPECT_FALSE(gui.message_kind);
        EXPECT_EQ(close_requested, c.closes_window);
        EXPECT_EQ(dialog(gui::message_dialog_id), nullptr);
    }
}

TEST_F(DialogsTest, ClicksOutsideAndEscapeLeaveTheDialogsOpen) {
    auto set_up = [this](int which) {
        if (which == 0) gui.system_info = "Kernel: 6.1.0";
        if (which == 1) gui.message = "Operation failed: x";
        if (which == 2) gui.confirm_uninstall = true;
    };
    // In the order of the numbers set_up takes.
    const char* ids[] = {gui::system_info_dialog_id, gui::message_dialog_id,
                         gui::uninstall_dialog_id};
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(ids[which]);
        set_up(which);
        script.frames(3);
        ASSERT_NE(dialog(ids[which]), nullptr);
        // Opposite corners of the 600 by 400 window, both outside a centred dialog.
        script.click(ImVec2(5, 5));
        script.click(ImVec2(595, 395));
        // Escape is given both ways, as the flag in the frame input and as a key to the script.
        // The flag is dropped before one more frame, so that a delayed close would show as well.
        input.escape_pressed = true;
        script.key(27);
        input.escape_pressed = false;
        script.frame();
        EXPECT_NE(dialog(ids[which]), nullptr);
        EXPECT_TRUE(gui.system_info || gui.message || gui.confirm_uninstall);
        // One Gui serves all three rounds. Everything is cleared and two frames are drawn, so the
        // next dialog opens with none before it.
        gui.system_info.reset();
        gui.message.reset();
        gui.confirm_uninstall = false;
        script.frames(2);
    }
}

TEST_F(DialogsTest, UninstallConfirmationCancelsOrHandsOverToAuthorization) {
    gui.confirm_uninstall = true;
    script.frames(3);
    ImGuiWindow* confirm = dialog(gui::uninstall_dialog_id);
    ASSERT_NE(confirm, nullptr);
    const ImVec2 cancel = bottom_button(*confirm, 10, ImGui::GetFrameHeight());
    script.click(cancel);
    EXPECT_FALSE(gui.confirm_uninstall);
    // Cancelling must leave no operation waiting, since that is what would bring up the
    // authorization dialog.
    EXPECT_FALSE(gui.pending_operation);
    EXPECT_EQ(dialog(gui::uninstall_dialog_id), nullptr);
    EXPECT_EQ(dialog(gui::authorization_dialog_id), nullptr);

    gui.confirm_uninstall = true;
    script.frames(3);
    confirm = dialog(gui::uninstall_dialog_id);
    ASSERT_NE(confirm, nullptr);
    // The width ImGui gives a button without an explicit size: its label plus the frame padding on
    // both sides.
    const float cancel_width =
        ImGui::CalcTextSize("Cancel").x + 2 * ImGui::GetStyle().FramePadding.x;
    // Taking 10 off cancel.x returns to the content's left edge. Adding the width of Cancel and
    // the item spacing reaches the left edge of Uninstall, and the last 10 goes inside it.
    const ImVec2 uninstall(cancel.x - 10 + cancel_width + ImGui::GetStyle().ItemSpacing.x + 10,
                           cancel.y);
    script.hover(uninstall);
    EXPECT_EQ(hovered(), gui_test::item_id(*confirm, "Uninstall"));
    script.click(uninstall);
    EXPECT_FALSE(gui.confirm_uninstall);
    // Confirming only records what is to run; the authorization dialog stands between it and the
    // operation.
    EXPECT_TRUE(gui.pending_operation == Operation::Uninstall);
    EXPECT_NE(dialog(gui::authorization_dialog_id), nullptr);
    gui.pending_operation.reset();
    gui.fingerprint_attempt.reset();
}

// Text input is on only while the authorization dialog shows, whatever has its keyboard focus:
// elsewhere Space and Enter stay keys for the focused button.
TEST_F(DialogsTest, OnlyTheShownAuthorizationDialogTakesTypedText) {
    struct Case {
        const char* shown;
        bool system_info, message, confirm_uninstall, pending_operation;
        bool takes_typed_text;
    };
    const Case cases[] = {
        {"the main view", false, false, false, false, false},
        {"System Info", true, false, false, false, false},
        {"a message", false, true, false, false, false},
        {"the uninstall confirmation", false, false, true, false, false},
        {"the authorization dialog", false, false, false, true, true},
        {"a message over the authorization dialog", false, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        if (c.system_info) gui.system_info = "Kernel: 6.1.0";
        if (c.message) gui.message = "Operation failed: x";
        gui.confirm_uninstall = c.confirm_uninstall;
        if (c.pending_operation) gui.pending_operation = Operation::Install;
        script.frames(3);
        // Holds the value of the third frame only, when the dialog is already up; the frames
        // before it do not count.
        EXPECT_EQ(typed_text_taken, c.takes_typed_text);
        gui.system_info.reset();
        gui.message.reset();
        gui.confirm_uninstall = false;
        gui.pending_operation.reset();
        script.frames(2);
    }
}

TEST_F(DialogsTest, DialogsAreCentredAndKeepTheirWidths) {
    // Half of the 600 by 400 window. The checks allow one pixel, since positions may be rounded.
    const ImVec2 centre(300, 200);
    auto check_centred = [&](const ImGuiWindow& window) {
        EXPECT_NEAR(window.Pos.x + window.Size.x / 2, centre.x, 1.0f);
        EXPECT_NEAR(window.Pos.y + window.Size.y / 2, centre.y, 1.0f);
    };

    // A long value wraps inside its column: the dialog grows in height, not in width.
    float heights[2];
    // Three words of 40 characters, too long to share a line. The value then takes at least three
    // lines, which is where the two extra line heights expected below come from.
    const std::string values[2] = {
        "Debian", std::string(40, 'x') + " " + std::string(40, 'y') + " " + std::string(40, 'z')};
    for (int i = 0; i < 2; ++i) {
        gui.system_info = "Distribution: " + values[i] + "\nKernel: 6.1.0";
        script.frames(3);
        ImGuiWindow* info = dialog(gui::system_info_dialog_id);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->Size.x, 450 + 2 * info->WindowPadding.x);
        check_centred(*info);
        heights[i] = info->Size.y;
        gui.system_info.reset();
        script.frames(2);
    }
    EXPECT_GE(heights[1], heights[0] + 2 * ImGui::GetTextLineHeight());

    // A message wraps at 520; a short one keeps the dialog narrow.
    for (const std::string& text : {std::string(300, 'w'), std::string("Short.")}) {
        std::string words;
        // Every eighth character becomes a space, at index 7, 15, 23 and so on, because a run of
        // 300 letters would have nowhere to wrap. "Short." has six characters and stays as it is.
        for (char c : text) words += words.size() % 8 == 7 ? ' ' : c;
        gui.message = words;
        script.frames(3);
        ImGuiWindow* shown = dialog(gui::message_dialog_id);
        ASSERT_NE(shown, nullptr);
        const float content = shown->Size.x - 2 * shown->WindowPadding.x;
        if (text.size() > 100) {
            EXPECT_LE(content, 520);
            // A line breaks only before a word that no longer fits, so the widest line ends less
            // than one seven-letter word before the limit.
            EXPECT_GT(content, 520 - 70) << "less than one word short of the limit";
        } else {
            EXPECT_LT(content, 100);
        }
        check_centred(*shown);
        gui.message.reset();
        script.frames(2);
    }
}

TEST(SuccessTexts, ByMessageKind) {
    EXPECT_EQ(gui::success_texts(Operation::Generate)->title, "Script Ready");
    EXPECT_EQ(gui::success_texts(Operation::Generate)->body,
              "Your update script was generated successfully and is ready to use.");
    for (Operation update : {Operation::Update, Operation::PrivilegedUpdate}) {
        EXPECT_EQ(gui::success_texts(update)->title, "Update Complete");
        EXPECT_EQ(gui::success_texts(update)->body, "Your system update finished successfully.");
    }
    // An empty result is what selects the plain layout, also for a message that comes from no
    // operation.
    for (gui::OptionalOperation plain :
         {gui::OptionalOperation(Operation::Install), gui::OptionalOperation(Operation::Uninstall),
          gui::OptionalOperation()})
        EXPECT_FALSE(gui::success_texts(plain));
}

}  // namespace
