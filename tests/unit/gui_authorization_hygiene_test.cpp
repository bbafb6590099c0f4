// No copy of a typed password outlives the dialog: a random password is typed into the real
// dialog, the dialog is finished in every way it can be, and then the whole readable memory of
// this process is searched for any eight consecutive characters of it, in UTF-8 and in UTF-16.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/fixtures/memory_scan.h"
#include "tests/unit/gui_authorization_fixture.h"

namespace {

using fixtures::describe;
using fixtures::MemoryHit;
using fixtures::MemoryScan;
using gui_test::AuthorizationDialog;
using operations::Operation;

constexpr size_t marker_length = 40;
using Marker = fixtures::SecretText;

// Types the marker one key press per event, twenty key presses a frame: enough for ImGui to grow
// its buffers while it takes them in, leaving the old ones behind.
void type_marker(const Marker& marker, const std::function<void(const gui::FrameInput&)>& frame) {
    for (size_t at = 0; at < marker_length; at += 20) {
        gui::FrameInput input;
        for (size_t i = at; i < std::min(at + 20, marker_length); ++i)
            input.typing.push_back({gui::TypingEvent::Kind::Text, std::string(1, marker.at(i))});
        frame(input);
    }
}

class PasswordHygiene : public AuthorizationDialog {
  protected:
    void type_marker(const Marker& marker) {
        ::type_marker(marker, [this](const gui::FrameInput& input) { frame(input); });
    }
};

TEST_F(PasswordHygiene, NoCopyOfThePasswordRemainsAfterTheDialog) {
    enum class Finish { AuthorizeButton, Enter, CancelButton, Escape, FingerprintTouch };
    const std::pair<Finish, const char*> finishes[] = {
        {Finish::AuthorizeButton, "Authorize"},
        {Finish::Enter, "Enter"},
        {Finish::CancelButton, "Cancel"},
        {Finish::Escape, "Escape"},
        {Finish::FingerprintTouch, "fingerprint touch"},
    };
    for (const auto& [finish, name] : finishes) {
        SCOPED_TRACE(name);
        const Marker marker(marker_length);
        MemoryScan scan(marker);
        // Install with the password, which fails early in a test build without touching sudo.
        open(Operation::Install);
        type_marker(marker);
        ASSERT_TRUE(marker.equals(gui.password.view()));
        if (finish == Finish::AuthorizeButton) {
            // The search does find the password where it is meant to be while it is typed: the
            // text itself and the field's UTF-16 edit buffer.
            const auto before = scan.run();
            EXPECT_TRUE(
                std::ranges::any_of(before, [](const MemoryHit& hit) { return !hit.utf16; }));
            EXPECT_TRUE(
                std::ranges::any_of(before, [](const MemoryHit& hit) { return hit.utf16; }));
        }

        switch (finish) {
            case Finish::AuthorizeButton:
                click("Authorize");
                break;
            case Finish::Enter:
                press(enter_key);
                break;
            case Finish::CancelButton:
                click("Cancel");
                break;
            case Finish::Escape:
                press(escape_key);
                break;
            case Finish::FingerprintTouch:
                // Typing ended the first attempt; a touch can still win through a new one.
                replace_attempt();
                send(fingerprint::Event::Authorized);
                frame();
                break;
        }
        ASSERT_FALSE(gui.pending_operation);
        finish_operation();
        frame();
        const auto after = scan.run();
        EXPECT_TRUE(after.empty()) << describe(after);
        gui.message.reset();
    }
}

TEST(PasswordHygieneAtClose, ClosingTheWindowDuringTheDialogLeavesNoCopy) {
    const Marker marker(marker_length);
    MemoryScan scan(marker);
    {
        gui_test::WipingImGuiAllocator allocator;
        gui_test::HeadlessImGui imgui;
        gui::Gui gui(true, nullptr, "light");
        auto frame = [&](const gui::FrameInput& input) {
            gui::WindowCommands commands;
            imgui.frame([&] { gui.update(input, commands); });
        };
        gui.authorize(Operation::Install);
        frame({});
        frame({});
        type_marker(marker, frame);
        ASSERT_TRUE(marker.equals(gui.password.view()));
        // The window closes: the Gui goes first, then the ImGui context, as in the runner.
    }
    const auto after = scan.run();
    EXPECT_TRUE(after.empty()) << describe(after);
}

}  // namespace
