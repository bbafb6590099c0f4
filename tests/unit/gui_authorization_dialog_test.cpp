// The authorization dialog's states and transitions, driven headless through whole frames with
// scripted typing, keys, clicks and fingerprint events.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/gui_authorization_fixture.h"

namespace {

using gui_test::AuthorizationDialog;
using operations::Operation;
using Event = fingerprint::Event;

constexpr std::string_view touch_hint =
    "Touch your fingerprint reader, or start typing your password.";

TEST_F(AuthorizationDialog, PromptFollowsThePendingOperation) {
    const std::pair<Operation, const char*> cases[] = {
        {Operation::Install, "Enter your password to install Solvane:"},
        {Operation::Uninstall, "Enter your password to uninstall Solvane:"},
        {Operation::PrivilegedUpdate, "Enter your password to authorize system updates:"},
    };
    for (const auto& [operation, prompt] : cases) {
        SCOPED_TRACE(prompt);
        open(operation);
        EXPECT_TRUE(shows("Administrator Authorization"));
        EXPECT_TRUE(shows(prompt));
        EXPECT_TRUE(shows("Password"));  // the field's hint while it is empty
        EXPECT_TRUE(shows("Authorize"));
        EXPECT_TRUE(shows("Cancel"));
        EXPECT_FALSE(shows(touch_hint));
        EXPECT_TRUE(field_focused());
    }
}

TEST_F(AuthorizationDialog, FingerprintEventsMoveBetweenProbingWaitingAndPasswordOnly) {
    // Probing -> Waiting for touch.
    open(Operation::Install);
    report(Event::Waiting);
    EXPECT_TRUE(gui.fingerprint_waiting);
    EXPECT_TRUE(shows(touch_hint));
    EXPECT_TRUE(shows("Use password"));
    EXPECT_TRUE(field_focused());

    // Waiting for touch -> Password only, with the notice.
    report(Event::Unavailable);
    EXPECT_FALSE(gui.fingerprint_attempt);
    EXPECT_TRUE(*attempt_cancelled);
    EXPECT_FALSE(shows(touch_hint));
    EXPECT_TRUE(shows("Fingerprint authorization unavailable. Enter your password."));
    EXPECT_TRUE(gui.pending_operation == Operation::Install);

    // Probing -> Password only: silent.
    open(Operation::Install);
    EXPECT_FALSE(gui.auth_notice);  // the next dialog starts without the old notice
    report(Event::Unavailable);
    EXPECT_FALSE(gui.fingerprint_attempt);
    EXPECT_FALSE(gui.auth_notice);
    EXPECT_FALSE(shows("Fingerprint authorization"));
    EXPECT_FALSE(shows(touch_hint));
}

TEST_F(AuthorizationDialog, TypingBeforeWaitingAbandonsTheFingerprintSilently) {
    open(Operation::Install);
    type("a");
    EXPECT_FALSE(gui.fingerprint_attempt);
    EXPECT_TRUE(*attempt_cancelled);
    EXPECT_EQ(gui.password.view(), "a");
    // What the abandoned attempt still reports never reaches the window.
    send(Event::Waiting);
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_FALSE(shows(touch_hint));
        EXPECT_FALSE(gui.auth_notice);
    }
    send(Event::Authorized);
    frame();
    EXPECT_FALSE(gui.busy);
    EXPECT_TRUE(gui.pending_operation == Operation::Install);
    EXPECT_EQ(gui.password.view(), "a");
}

TEST_F(AuthorizationDialog, TypingOrUsePasswordWhileWaitingShowsTheKeyboardNotice) {
    for (bool by_button : {false, true}) {
        SCOPED_TRACE(by_button ? "Use password" : "typing");
        // Without focus, so that the button is seen to give it.
        open(Operation::Uninstall, {}, false);
        report(Event::Waiting);
        ASSERT_TRUE(shows(touch_hint));
        ASSERT_FALSE(field_focused());

        if (by_button) {
            click("Use password");
            frame();
            EXPECT_TRUE(field_focused());
        } else {
            type("x");
            // The hint is gone in the very frame that saw the typing.
            EXPECT_FALSE(shows(touch_hint));
            EXPECT_FALSE(shows("Use password"));
        }
        EXPECT_FALSE(gui.fingerprint_attempt);
        EXPECT_TRUE(*attempt_cancelled);
        EXPECT_FALSE(gui.fingerprint_waiting);
        EXPECT_EQ(gui.auth_notice, gui::using_password_notice);
        frame();
        EXPECT_TRUE(shows("Using password. Keyboard input is active."));
        EXPECT_FALSE(shows(touch_hint));
    }
}

TEST_F(AuthorizationDialog, EveryWayOfClosingTheDialogCancelsTheAttempt) {
    enum class State { Probing, Waiting, PasswordOnly };
    enum class Trigger { AuthorizeButton, Enter, CancelButton, Escape };
    for (State state : {State::Probing, State::Waiting, State::PasswordOnly}) {
        for (Trigger trigger :
             {Trigger::AuthorizeButton, Trigger::Enter, Trigger::CancelButton, Trigger::Escape}) {
            SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(state) << ", trigger "
                                            << static_cast<int>(trigger));
            gui.auth_notice.reset();
            open(Operation::Install, "secret");
            if (state != State::Probing) {
                report(state == State::Waiting ? Event::Waiting : Event::Unavailable);
            }
            ASSERT_EQ(gui.password.view(), "secret");
            ASSERT_TRUE(field_focused());
            const bool had_attempt = state != State::PasswordOnly;
            ASSERT_EQ(gui.fingerprint_attempt.has_value(), had_attempt);

            switch (trigger) {
                case Trigger::AuthorizeButton:
                    click("Authorize");
                    break;
                case Trigger::Enter:
                    press(enter_key);
                    break;
                case Trigger::CancelButton:
                    click("Cancel");
                    break;
                case Trigger::Escape:
                    press(escape_key);
                    break;
            }
            const bool started = trigger == Trigger::AuthorizeButton || trigger == Trigger::Enter;
            EXPECT_FALSE(gui.pending_operation);
            EXPECT_FALSE(gui.fingerprint_attempt);
            EXPECT_TRUE(*attempt_cancelled);
            EXPECT_FALSE(gui.fingerprint_waiting);
            EXPECT_TRUE(gui.password.empty());
            EXPECT_EQ(gui.busy || gui.message, started);  // Install may have failed already
            EXPECT_EQ(gui.auth_notice.has_value(), state == State::Waiting);

            // A touch after the dialog closed changes nothing.
            if (had_attempt) send(Event::Authorized);
            frame();
            EXPECT_FALSE(shows("Administrator Authorization"));
            EXPECT_FALSE(gui.pending_operation);
            finish_operation();
            // The operation got the password: Install fails on its own, not for want of one.
            if (started) {
                EXPECT_TRUE(gui.message && gui.message->starts_with("Operation failed: "));
            } else {
                EXPECT_FALSE(gui.message);
            }
            gui.message.reset();
        }
    }
}

TEST_F(AuthorizationDialog, AuthorizeNeedsAPassword) {
    // Find the button while it is enabled, then empty the field and try again.
    open(Operation::Install, "x");
    auto authorize = locate("Authorize");
    ASSERT_TRUE(authorize);
    gui::FrameInput escape;
    escape.escape_pressed = true;
    frame(escape);

    open(Operation::Install);
    click(*authorize);
    EXPECT_TRUE(gui.pending_operation == Operation::Install);
    EXPECT_FALSE(gui.busy);

    // Enter in the empty field starts nothing, and the field keeps taking typing.
    open(Operation::Install);
    ASSERT_TRUE(field_focused());
    press(enter_key);
    EXPECT_TRUE(gui.pending_operation == Operation::Install);
    EXPECT_FALSE(gui.busy);
    frame();
    EXPECT_TRUE(field_focused());
}

TEST_F(AuthorizationDialog, EscapeCancelsWithoutTheFieldHavingFocus) {
    open(Operation::Uninstall, "typed", false);
    ASSERT_FALSE(field_focused());
    press(escape_key);
    EXPECT_FALSE(gui.pending_operation);
    EXPECT_TRUE(gui.password.empty());
    EXPECT_FALSE(gui.fingerprint_attempt);
    EXPECT_TRUE(*attempt_cancelled);
    EXPECT_FALSE(gui.busy);
}

TEST_F(AuthorizationDialog, TouchAcceptedAfterTypingStartsInFingerprintModeWithoutTheText) {
    open(Operation::Install, "partly typ");
    send(Event::Waiting);
    send(Event::Authorized);
    frame();
    EXPECT_FALSE(gui.pending_operation);
    EXPECT_FALSE(gui.fingerprint_attempt);
    EXPECT_FALSE(gui.fingerprint_waiting);
    EXPECT_TRUE(gui.password.empty());
    EXPECT_TRUE(gui.busy);
    // The field held the text too; ImGui's copy is gone with the password.
    EXPECT_EQ(ImGui::GetCurrentContext()->InputTextState.ID, 0u);
    EXPECT_FALSE(field_focused());
}

TEST_F(AuthorizationDialog, EventsWaitWhileAHigherDialogCoversTheAuthorization) {
    open(Operation::Install);
    gui.message = std::string(gui::close_refused_text);
    send(Event::Waiting);
    send(Event::Authorized);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(shows("Administrator Authorization"));
    EXPECT_FALSE(gui.fingerprint_waiting);
    EXPECT_TRUE(gui.fingerprint_attempt);
    EXPECT_FALSE(*attempt_cancelled);
    EXPECT_TRUE(gui.pending_operation == Operation::Install);

    gui.message.reset();
    frame();
    EXPECT_FALSE(gui.pending_operation);
    EXPECT_FALSE(gui.fingerprint_attempt);
    EXPECT_TRUE(gui.busy);
}

TEST_F(AuthorizationDialog, InputMethodTextEntersOnlyWhenCommitted) {
    using Kind = gui::TypingEvent::Kind;
    struct Step {
        std::vector<gui::TypingEvent> typing;
        std::string password;  // the field's text after the frame
        bool preedit;          // a composition is in progress after the frame
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"commit without a pre-edit", {{{{Kind::Commit, "日本"}}, "日本", false}}},
        {"pre-edit, then its commit in a later frame",
         {{{{Kind::PreEdit, "に"}, {Kind::PreEdit, "にほ"}}, "", true},
          {{{Kind::Commit, "日本"}}, "日本", false}}},
        {"pre-edit and commit in one frame, then plain text",
         {{{{Kind::Text, "a"}, {Kind::PreEdit, "k"}, {Kind::Commit, "か"}, {Kind::Text, "b"}},
           "aかb",
           false}}},
        {"two commits in a row", {{{{Kind::Commit, "é"}, {Kind::Commit, "ß"}}, "éß", false}}},
        {"a composition the input method drops, then a new one",
         {{{{Kind::PreEdit, "に"}}, "", true},
          {{{Kind::Dropped, ""}}, "", false},
          {{{Kind::PreEdit, "か"}, {Kind::Commit, "か"}}, "か", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(Operation::PrivilegedUpdate);
        ASSERT_TRUE(field_focused());
        for (const Step& step : c.steps) {
            gui::FrameInput input;
            input.typing = step.typing;
            frame(input);
            EXPECT_EQ(gui.password.view(), step.password);
            EXPECT_EQ(gui.ime_preedit, step.preedit);
        }
        EXPECT_FALSE(gui.fingerprint_attempt);  // input-method typing is typing too
    }

    // A composition that the field loses focus in the middle of ends with the focus.
    open(Operation::PrivilegedUpdate);
    gui::FrameInput preedit;
    preedit.typing = {{Kind::PreEdit, "に"}};
    frame(preedit);
    ASSERT_TRUE(gui.ime_preedit);
    ImGui::ClearActiveID();
    frame();
    EXPECT_FALSE(gui.ime_preedit);

    // A dropped composition alone is no typing: the fingerprint attempt goes on.
    open(Operation::PrivilegedUpdate);
    gui::FrameInput dropped;
    dropped.typing = {{Kind::Dropped, ""}};
    frame(dropped);
    EXPECT_TRUE(gui.fingerprint_attempt);
}

TEST_F(AuthorizationDialog, TheFieldEditsThePasswordInPlaceAndGrowsIt) {
    open(Operation::Install);
    // Longer than the first page of storage the field starts with.
    const std::string long_text(5000, 'p');
    for (size_t at = 0; at < long_text.size(); at += 50)
        type(std::string_view(long_text).substr(at, 50));
    EXPECT_EQ(gui.password.view(), long_text);
    EXPECT_GE(gui.password.capacity(), long_text.size());
    EXPECT_FALSE(shows("Password"));  // the hint is gone once there is text
    // The field shows the password masked.
    EXPECT_FALSE(shows("ppp"));
    EXPECT_TRUE(shows("*****"));
}

}  // namespace
