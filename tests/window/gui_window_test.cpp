// The real window under a private Xvfb: identity, size, icon, the panel's colours by theme, input
// reaching the frame update, and the close a window manager would ask for.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "gui/widgets/credit_row.h"
#include "platform/fd.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/window_controls.h"
#include "tests/fixtures/xvfb.h"

namespace {

using fixtures::in_ci;

using namespace std::chrono_literals;
using fixtures::Rgb;

class GuiWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        SOLVANE_START_XVFB(xvfb_);
        auto home = platform::TempDir::create("/tmp");
        ASSERT_TRUE(home) << home.error();
        home_.emplace(std::move(*home));
    }

    void save_theme_file(const std::string& content) {
        const std::string directory = home_->path() + "/config/Merrow";
        ::mkdir((home_->path() + "/config").c_str(), 0700);
        ::mkdir(directory.c_str(), 0700);
        std::ofstream(directory + "/Solvane.conf") << content;
    }

    // Starts one of the window programs with a private home and configuration directory. The
    // limits below are generous: sanitizer builds on a busy machine start slowly.
    void launch(const std::string& program) {
        auto started = fixtures::WindowProgram::start(xvfb_.window_program(
            platform::Command(fixtures::appdir() + "/usr/bin/" + program), home_->path()));
        ASSERT_TRUE(started) << started.error();
        app_.emplace(std::move(*started));
    }

    std::string window(const std::string& class_name) {
        auto found = xvfb_.find_window(class_name, *app_);
        if (found) return *found;
        ADD_FAILURE() << found.error();
        return {};
    }

    // A screenshot once the pixel at (x, y) shows `expected`; an empty one after a failure.
    fixtures::Screenshot screenshot_when(const std::string& id, int x, int y, Rgb expected) {
        auto shot = fixtures::wait_for_picture(
            xvfb_, id, *app_, [&](const fixtures::Screenshot& s) { return s.at(x, y) == expected; },
            fixtures::Settle::Moving);
        if (shot) return std::move(*shot);
        ADD_FAILURE() << "the pixel at " << x << "," << y << " never showed "
                      << fixtures::to_string(expected) << ": " << shot.error();
        return {};
    }

    // Asks the window to close as a window manager would; the program ends with status 0 and
    // writes nothing.
    void close_and_expect_clean_exit(const std::string& id) {
        ASSERT_TRUE(xvfb_.request_close(id));
        auto status = app_->wait(fixtures::window_patience);
        ASSERT_TRUE(status) << "the window did not close; " << app_->state();
        EXPECT_TRUE(platform::exited_successfully(*status)) << platform::exit_status_text(*status);
        EXPECT_EQ(app_->output(), "");
    }

    fixtures::Xvfb xvfb_;
    std::optional<platform::TempDir> home_;
    std::optional<fixtures::WindowProgram> app_;
};

TEST_F(GuiWindow, SetupModeWindowIdentitySizeIconAndPanel) {
    launch("orvik-setup-utility");
    const std::string id = window("orvik-setup-utility");
    ASSERT_FALSE(id.empty());

    EXPECT_EQ(xvfb_.property(id, "WM_CLASS").value_or(""),
              "\"orvik-setup-utility\", \"orvik-setup-utility\"");
    EXPECT_EQ(xvfb_.property(id, "_NET_WM_NAME").value_or(""), "\"Orvik Setup Utility\"");
    auto hints = xvfb_.run_tool("/usr/bin/xprop", {"-id", id, "WM_NORMAL_HINTS"});
    ASSERT_TRUE(hints) << hints.error();
    EXPECT_NE(hints->find("program specified minimum size: 420 by 300"), std::string::npos)
        << *hints;
    // The window manager places the window: no position is asked for.
    EXPECT_EQ(hints->find("location"), std::string::npos) << *hints;
    auto icon = xvfb_.run_tool("/usr/bin/xprop", {"-id", id, "_NET_WM_ICON"});
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_NE(icon->find("Icon (128 x 128)"), std::string::npos) << icon->substr(0, 200);

    // Without a saved theme the panel has the light theme's fill, edge to edge.
    const Rgb light{245, 245, 245};
    auto shot = screenshot_when(id, 2, 2, light);
    EXPECT_EQ(shot.width, 560);
    EXPECT_EQ(shot.height, 330);
    for (auto [x, y] : {std::pair{2, 2}, {557, 2}, {2, 327}, {557, 327}, {300, 150}})
        EXPECT_EQ(fixtures::to_string(shot.at(x, y)), fixtures::to_string(light)) << x << "," << y;

    close_and_expect_clean_exit(id);
}

TEST_F(GuiWindow, InstalledModeRestoresTheSavedTheme) {
    save_theme_file("[appearance]\ntheme=classic-blue\n");
    launch("solvane-gui");
    const std::string id = window("solvane");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(xvfb_.property(id, "WM_CLASS").value_or(""), "\"solvane\", \"solvane\"");
    EXPECT_EQ(xvfb_.property(id, "_NET_WM_NAME").value_or(""), "\"Solvane\"");

    const Rgb classic_blue{0, 20, 92};
    auto shot = screenshot_when(id, 300, 200, classic_blue);
    EXPECT_EQ(shot.width, 600);
    EXPECT_EQ(shot.height, 400);
    for (auto [x, y] : {std::pair{300, 200}, {3, 397}, {596, 397}, {596, 60}})
        EXPECT_EQ(fixtures::to_string(shot.at(x, y)), fixtures::to_string(classic_blue))
            << x << "," << y;
    // The menu bar's panel: its row, a little lighter than the panel, down to the line in its
    // last pixel row (the theme's border colour), and the central panel right below.
    const Rgb menu_fill{6, 26, 96}, border{11, 44, 132};
    for (auto [y, expected] :
         {std::pair{1, menu_fill}, {27, menu_fill}, {28, border}, {29, classic_blue}})
        EXPECT_EQ(fixtures::to_string(shot.at(300, y)), fixtures::to_string(expected)) << y;

    close_and_expect_clean_exit(id);
}

TEST_F(GuiWindow, OnADesktopScaledTwiceTheWindowAndItsContentAreTwiceAsLarge) {
    // A GTK desktop at 2x says so in the server's resources (the test server keeps them, as it
    // never resets).
    ASSERT_TRUE(xvfb_.run_tool("/usr/bin/xprop", {"-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                                                  "RESOURCE_MANAGER", "Xft.dpi:\t192\n"}));
    auto set = xvfb_.run_tool("/usr/bin/xprop", {"-root", "RESOURCE_MANAGER"});
    ASSERT_TRUE(set && set->find("192") != std::string::npos) << (set ? *set : set.error());
    save_theme_file("[appearance]\ntheme=classic-blue\n");
    launch("solvane-gui");
    const std::string id = window("solvane");
    ASSERT_FALSE(id.empty());

    // 1200 x 800 device pixels; the test server's screen shows the part of it that fits.
    auto geometry = xvfb_.run_tool("/usr/bin/xdotool", {"getwindowgeometry", id});
    ASSERT_TRUE(geometry) << geometry.error();
    EXPECT_NE(geometry->find("Geometry: 1200x800"), std::string::npos) << *geometry;
    auto hints = xvfb_.run_tool("/usr/bin/xprop", {"-id", id, "WM_NORMAL_HINTS"});
    ASSERT_TRUE(hints) << hints.error();
    EXPECT_NE(hints->find("program specified minimum size: 840 by 600"), std::string::npos)
        << *hints;

    const Rgb classic_blue{0, 20, 92}, menu_fill{6, 26, 96};
    auto shot = screenshot_when(id, 600, 400, classic_blue);
    // The menu bar's 28-point row ends at 56; its line lies in the two rows below, the panel
    // after them.
    for (int y : {2, 50})
        EXPECT_EQ(fixtures::to_string(shot.at(600, y)), fixtures::to_string(menu_fill)) << y;
    for (int y : {56, 57}) {
        EXPECT_NE(fixtures::to_string(shot.at(600, y)), fixtures::to_string(menu_fill)) << y;
        EXPECT_NE(fixtures::to_string(shot.at(600, y)), fixtures::to_string(classic_blue)) << y;
    }
    EXPECT_EQ(fixtures::to_string(shot.at(600, 60)), fixtures::to_string(classic_blue));
    // "Settings" is drawn from a font baked at twice the size: its letters span about twice the
    // 13 pixel rows they take at 1x.
    int text_rows = 0;
    for (int y = 0; y < 56; ++y) {
        bool text = false;
        for (int x = 0; x < 140; ++x) text = text || !(shot.at(x, y) == menu_fill);
        text_rows += text;
    }
    EXPECT_GE(text_rows, 22);
    EXPECT_LE(text_rows, 32);

    close_and_expect_clean_exit(id);
}

TEST_F(GuiWindow, ClickOnTheNoticesBadgeOpensADimmingDialog) {
    save_theme_file("theme=dark\n");
    launch("orvik-setup-utility");
    const std::string id = window("orvik-setup-utility");
    ASSERT_FALSE(id.empty());
    const Rgb dark{45, 45, 45};
    auto before = screenshot_when(id, 2, 2, dark);
    ASSERT_EQ(fixtures::to_string(before.at(2, 2)), fixtures::to_string(dark));

    // The pointer arrives as a synthetic move, without raw input events.
    fixtures::WindowControls controls(
        xvfb_, id,
        fixtures::controls_file(fixtures::controls_directory(home_->path()), "orvik-setup-utility"),
        *app_);
    auto clicked = controls.click({std::string(gui::license_badge_label)});
    ASSERT_TRUE(clicked) << clicked.error();

    // Behind the modal dialog the window is dimmed with black at alpha 20 of 255.
    const Rgb dimmed{41, 41, 41};
    auto after = screenshot_when(id, 2, 2, dimmed);
    EXPECT_EQ(fixtures::to_string(after.at(2, 2)), fixtures::to_string(dimmed));

    close_and_expect_clean_exit(id);
}

TEST(GuiWindowStart, WithoutAnyDisplayTheProgramSaysWhyAndFails) {
    platform::Command command(fixtures::appdir() + "/usr/bin/orvik-setup-utility");
    command.clear_environment = true;
    command.env("HOME", "/nonexistent");
    command.env("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    command.stdin_mode = platform::Stdio::Null;
    auto result = platform::run_collect(command);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(platform::exit_status_text(result->wait_status), "exit status: 1");
    EXPECT_EQ(result->standard_output, "");
    const std::string& errors = result->standard_error;
    ASSERT_FALSE(errors.empty());
    // The last line is ours; a display library may have written a line of its own before it.
    std::string last = errors.substr(0, errors.size() - 1);
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    EXPECT_TRUE(last.starts_with("Error: ")) << errors;
    EXPECT_TRUE(errors.ends_with("\n"));
}

}  // namespace
