// The authorization dialog in the real window under a private Xvfb: a password typed with
// xdotool, or pasted with Ctrl+V from a clipboard owner as a password manager pastes it, reaches
// the field through the runner's own input path, and once the dialog is cancelled no copy of it is
// left anywhere in the program's memory (SDL's and Xlib's included).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/clipboard_owner.h"
#include "tests/fixtures/memory_scan.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/window_controls.h"
#include "tests/fixtures/xvfb.h"

namespace {

using fixtures::eventually;
using fixtures::Rgb;

enum class Entry { Typed, Pasted };

class AuthorizationWindow : public ::testing::TestWithParam<Entry> {
  protected:
    void SetUp() override {
        SOLVANE_START_XVFB(xvfb_);
        auto home = platform::TempDir::create("/tmp");
        ASSERT_TRUE(home) << home.error();
        home_.emplace(std::move(*home));

        auto started = fixtures::WindowProgram::start(xvfb_.window_program(
            platform::Command(fixtures::appdir() + "/usr/bin/orvik-setup-utility"), home_->path()));
        ASSERT_TRUE(started) << started.error();
        app_.emplace(std::move(*started));
        auto found = xvfb_.find_window("orvik-setup-utility", *app_);
        ASSERT_TRUE(found) << found.error();
        window_ = *found;
    }

    void xdotool(const std::vector<std::string>& args) {
        auto ran = xvfb_.run_tool("/usr/bin/xdotool", args);
        ASSERT_TRUE(ran) << ran.error();
    }

    // The top-left pixel: the panel's fill, darkened while a dialog dims the window.
    std::optional<Rgb> corner() {
        auto shot = xvfb_.screenshot(window_);
        if (!shot) return std::nullopt;
        return shot->at(2, 2);
    }

    fixtures::Xvfb xvfb_;
    std::optional<platform::TempDir> home_;
    std::optional<fixtures::WindowProgram> app_;
    std::string window_;
};

TEST_P(AuthorizationWindow, PasswordReachesTheFieldAndLeavesNoCopyAfterCancel) {
    const Rgb light{245, 245, 245};
    auto drawn = eventually([&] { return corner() == light; }, *app_);
    ASSERT_TRUE(drawn) << "the window was never drawn: " << drawn.error();

    fixtures::WindowControls controls(
        xvfb_, window_,
        fixtures::controls_file(fixtures::controls_directory(home_->path()), "orvik-setup-utility"),
        *app_);
    auto clicked = controls.click({"Yes, Set Up"});
    ASSERT_TRUE(clicked) << clicked.error();
    auto opened = eventually(
        [&] {
            auto pixel = corner();
            return pixel && *pixel != light;
        },
        *app_);
    ASSERT_TRUE(opened) << "the authorization dialog did not open: " << opened.error();

    // The field has keyboard focus from the start; the keys go to the window under the pointer.
    const fixtures::SecretText password(24);
    fixtures::MemoryScan scan(password);
    std::optional<fixtures::ClipboardOwner> clipboard;
    if (GetParam() == Entry::Typed) {
        xdotool({"type", "--delay", "30", password.reveal()});
    } else {
        clipboard.emplace(xvfb_.display(), password.reveal());
        // The keys arrive together, as at a busy window: Ctrl+V must still paste.
        ASSERT_EQ(::kill(app_->pid(), SIGSTOP), 0);
        xdotool({"key", "ctrl+v"});
        ASSERT_EQ(::kill(app_->pid(), SIGCONT), 0);
        // The window waits a second for the owner's answer; a memory scan holds its memory map
        // and can stall it for longer under a sanitizer, so the scans start once it has answered.
        auto handed = eventually([&] { return clipboard->handed_over(); }, *app_);
        ASSERT_TRUE(handed) << "the window never asked for the clipboard: " << handed.error();
    }
    // The password is in the program: as typed (UTF-8) and in the field's edit buffer (UTF-16).
    std::vector<fixtures::MemoryHit> typed;
    auto reached = eventually(
        [&] {
            typed = scan.run(app_->pid());
            return std::ranges::any_of(typed, [](auto& hit) { return !hit.utf16; }) &&
                   std::ranges::any_of(typed, [](auto& hit) { return hit.utf16; });
        },
        *app_);
    EXPECT_TRUE(reached) << "the password did not reach the field (" << reached.error() << "):\n"
                         << fixtures::describe(typed);

    xdotool({"key", "Escape"});
    auto closed = eventually([&] { return corner() == light; }, *app_);
    ASSERT_TRUE(closed) << "Escape did not close the dialog: " << closed.error();
    const auto after = scan.run(app_->pid());
    EXPECT_TRUE(after.empty()) << fixtures::describe(after);

    ASSERT_TRUE(xvfb_.request_close(window_));
    auto status = app_->wait(fixtures::window_patience);
    ASSERT_TRUE(status) << "the window did not close; " << app_->state();
    EXPECT_TRUE(platform::exited_successfully(*status)) << platform::exit_status_text(*status);
}

INSTANTIATE_TEST_SUITE_P(TypedOrPasted, AuthorizationWindow,
                         ::testing::Values(Entry::Typed, Entry::Pasted), [](const auto& entry) {
                             return entry.param == Entry::Typed ? "Typed" : "Pasted";
                         });

}  // namespace
