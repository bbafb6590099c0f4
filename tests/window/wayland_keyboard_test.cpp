// Keyboards that appear after the window is up, on native Wayland: the setup utility under a
// headless sway that has no keyboard when the window opens, used from the keyboard alone. Each
// key sequence comes from a new virtual keyboard (wtype), which appears, types and goes again: a
// late keyboard every time. Tab shows the focus and Space presses the focused button while no
// text field takes typing; the password typed into the authorization dialog reaches the field
// and leaves no copy once the dialog is cancelled, and Space and Enter still press focused buttons
// there and afterwards. The window lives through it all and closes with status 0: SDL 2.26
// crashed on such keyboards (gui/window/xkb_keymap_guard.h).
// Skipped without sway (failed under CI); run as root, sway and the window run as nobody.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/fixtures/memory_scan.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/sway.h"

namespace {

using fixtures::Rgb;
using fixtures::Screenshot;

constexpr Rgb light_panel{245, 245, 245};
constexpr Rgb light_accent{48, 140, 230};  // the ring around the focused control

// A spot of the main panel clear of every control and of the centred dialogs: the panel's fill,
// darkened while a dialog dims the window.
Rgb panel_spot(const Screenshot& shot) { return shot.at(shot.width - 60, shot.height / 3); }

bool dimmed(const Screenshot& shot) {
    const Rgb spot = panel_spot(shot);
    return spot != light_panel && spot.r < light_panel.r && spot.r == spot.g && spot.g == spot.b;
}

int focus_ring_pixels(const Screenshot& shot) {
    int count = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) count += shot.at(x, y) == light_accent;
    return count;
}

class WaylandKeyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        SOLVANE_START_SWAY(sway_);
        auto home = sway_.user_directory();
        ASSERT_TRUE(home) << home.error();
        auto started = fixtures::WindowProgram::start(
            sway_.window_program(fixtures::appdir() + "/usr/bin/orvik-setup-utility", *home));
        ASSERT_TRUE(started) << started.error();
        app_.emplace(std::move(*started));
        auto shown = sway_.wait_for_window("orvik-setup-utility", *app_);
        ASSERT_TRUE(shown) << shown.error();
        ASSERT_TRUE(picture([](const Screenshot& s) { return panel_spot(s) == light_panel; }))
            << "the window was never drawn";
    }

    void TearDown() override {
        if (app_ && !app_->ended()) (void)close_window();
    }

    platform::Status close_window() {
        auto killed =
            sway_.run_tool("/usr/bin/swaymsg", {"[app_id=\"orvik-setup-utility\"]", "kill"});
        if (!killed) return platform::fail(killed.error());
        return {};
    }

    // The keyboard appears while the window is idle, as a person's would: a window still busy
    // drawing takes it up later, and its first keys could come before.
    void type(const std::vector<std::string>& args) {
        ASSERT_TRUE(picture([](const Screenshot&) { return true; }));
        auto typed = sway_.type(args);
        ASSERT_TRUE(typed) << typed.error();
    }

    template <class Ready>
    std::optional<Screenshot> picture(Ready ready) {
        auto shot = fixtures::wait_for_picture(sway_, *app_, ready);
        EXPECT_TRUE(shot) << shot.error();
        return shot ? std::optional<Screenshot>(std::move(*shot)) : std::nullopt;
    }

    fixtures::Sway sway_;
    std::optional<fixtures::WindowProgram> app_;
};

TEST_F(WaylandKeyboard, LateKeyboardsTypeThePasswordAndPressFocusedButtons) {
    // No keyboard has been there yet. Tab shows the focus on "Yes, Set Up", and Space presses it.
    ASSERT_NO_FATAL_FAILURE(type({"-k", "Tab"}));
    ASSERT_TRUE(picture([](const Screenshot& s) { return focus_ring_pixels(s) >= 100; }))
        << "Tab showed no focus";
    ASSERT_NO_FATAL_FAILURE(type({"-k", "space"}));
    ASSERT_TRUE(picture(dimmed)) << "Space did not open the authorization dialog";

    // The dialog's field has the keyboard, and the next keyboard's text reaches it: as typed
    // (UTF-8) and in the field's edit buffer (UTF-16).
    const fixtures::SecretText password(16);
    fixtures::MemoryScan scan(password);
    ASSERT_NO_FATAL_FAILURE(type({password.reveal()}));
    std::vector<fixtures::MemoryHit> typed;
    auto reached = fixtures::eventually(
        [&] {
            typed = scan.run(app_->pid());
            return std::ranges::any_of(typed, [](auto& hit) { return !hit.utf16; }) &&
                   std::ranges::any_of(typed, [](auto& hit) { return hit.utf16; });
        },
        *app_);
    ASSERT_TRUE(reached) << "the password did not reach the field (" << reached.error() << "):\n"
                         << fixtures::describe(typed);

    // Tab goes on to "Cancel", and Space presses it although the dialog takes typed text.
    ASSERT_NO_FATAL_FAILURE(type({"-k", "Tab"}));
    ASSERT_NO_FATAL_FAILURE(type({"-k", "space"}));
    ASSERT_TRUE(picture([](const Screenshot& s) { return !dimmed(s); }))
        << "Space did not press \"Cancel\"";
    const auto after = scan.run(app_->pid());
    EXPECT_TRUE(after.empty()) << fixtures::describe(after);

    // The focus is back on "Yes, Set Up", and Enter presses it; Escape closes the dialog again.
    ASSERT_TRUE(picture([](const Screenshot& s) { return focus_ring_pixels(s) >= 100; }))
        << "no focus shown after the dialog";
    ASSERT_NO_FATAL_FAILURE(type({"-k", "Return"}));
    ASSERT_TRUE(picture(dimmed)) << "Enter did not open the authorization dialog";
    ASSERT_NO_FATAL_FAILURE(type({"-k", "Escape"}));
    ASSERT_TRUE(picture([](const Screenshot& s) { return !dimmed(s); }))
        << "Escape did not close the dialog";

    auto closed = close_window();
    ASSERT_TRUE(closed) << closed.error();
    auto status = app_->wait(fixtures::window_patience);
    ASSERT_TRUE(status) << "the window did not close; " << app_->state();
    EXPECT_TRUE(platform::exited_successfully(*status))
        << platform::exit_status_text(*status) << "; " << app_->state();
}

// SDL's calls reach the guard only where the program itself defines the function and exports it.
TEST(WaylandKeymapGuard, BothWindowProgramsGiveSdlTheirOwnKeyLookup) {
    for (const char* program : {"orvik-setup-utility", "solvane-gui"}) {
        SCOPED_TRACE(program);
        platform::Command nm("/usr/bin/nm");
        nm.args = {"--dynamic", "--defined-only", fixtures::appdir() + "/usr/bin/" + program};
        nm.stdin_mode = platform::Stdio::Null;
        auto listed = platform::run_collect(nm);
        ASSERT_TRUE(listed) << listed.error();
        ASSERT_TRUE(platform::exited_successfully(listed->wait_status)) << listed->standard_error;
        EXPECT_NE(listed->standard_output.find(" T xkb_keymap_key_get_syms_by_level\n"),
                  std::string::npos)
            << listed->standard_output;
    }
}

}  // namespace
