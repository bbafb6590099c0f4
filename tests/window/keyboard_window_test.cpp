// The real window under a private Xvfb used from the keyboard alone (xdotool keys): Tab reaches
// "Generate Script" and shows it focused, Return starts it and lands on the result's "Done", the
// authorization dialog keeps Escape and Enter while Tab moves through it, and Space presses the
// focused button in the dialog and outside it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/window_program.h"
#include "tests/fixtures/xvfb.h"

namespace {

using namespace std::chrono_literals;
using fixtures::Rgb;
using fixtures::Screenshot;

constexpr Rgb light_panel{245, 245, 245};
constexpr Rgb light_active_fill{225, 232, 239};  // a glass button with keyboard focus
constexpr Rgb light_surface{240, 240, 240};      // an idle glass button
constexpr Rgb light_accent{48, 140, 230};        // the ring around the focused control

// A copy of one window program in a tree of its own, with a backend stand-in that writes an empty
// script at once and no application image to install.
class KeyboardWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        SOLVANE_START_XVFB(xvfb_);
        for (auto* dir : {&tree_, &home_}) {
            auto created = platform::TempDir::create("/tmp");
            ASSERT_TRUE(created) << created.error();
            dir->emplace(std::move(*created));
        }
        namespace fs = std::filesystem;
        fs::create_directories(tree_->path() + "/usr/bin");
        fs::create_directories(tree_->path() + "/scripts");
        for (const char* program : {"solvane-gui", "orvik-setup-utility"})
            fs::copy_file(fixtures::appdir() + "/usr/bin/" + program,
                          tree_->path() + "/usr/bin/" + program);
        fs::copy_file(fixtures::appdir() + "/scripts/detect-package-managers.sh",
                      tree_->path() + "/scripts/detect-package-managers.sh");
        const std::string backend = tree_->path() + "/usr/bin/solvane";
        std::ofstream(backend)
            << "#!/bin/sh\nprintf '#!/bin/bash\\n' > \"$SOLVANE_SCRIPT_OUTPUT\"\n";
        fs::permissions(backend, fs::perms::owner_all);
    }

    void TearDown() override {
        if (app_ && !window_.empty()) (void)xvfb_.request_close(window_);
        if (app_) (void)app_->wait(10s);
    }

    // Starts `program` and waits for its drawn main view. The pointer rests on an empty spot of
    // the window, where it hovers nothing, so that the keys go to the window.
    void launch(const std::string& program, const std::string& window_class, int rest_x) {
        auto child = fixtures::WindowProgram::start(xvfb_.window_program(
            platform::Command(tree_->path() + "/usr/bin/" + program), home_->path()));
        ASSERT_TRUE(child) << child.error();
        app_.emplace(std::move(*child));
        auto found = xvfb_.find_window(window_class, *app_);
        ASSERT_TRUE(found) << found.error();
        window_ = *found;
        auto drawn = picture(
            [](const Screenshot& s) { return s.at(s.width - 3, s.height - 3) == light_panel; });
        ASSERT_TRUE(drawn);
        undimmed_corner_ = drawn->at(2, 2);
        xdotool({"mousemove", "--window", window_, std::to_string(rest_x), "10"});
        std::this_thread::sleep_for(150ms);
    }

    void xdotool(const std::vector<std::string>& args) {
        auto ran = xvfb_.run_tool("/usr/bin/xdotool", args);
        ASSERT_TRUE(ran) << ran.error();
    }
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args = {"key", "--delay", "100"};
        args.insert(args.end(), names.begin(), names.end());
        xdotool(args);
    }

    template <class Ready>
    std::optional<Screenshot> picture(Ready ready) {
        auto shot = fixtures::wait_for_picture(xvfb_, window_, *app_, ready);
        EXPECT_TRUE(shot) << shot.error();
        return shot ? std::optional<Screenshot>(std::move(*shot)) : std::nullopt;
    }
    // A dialog dims the whole window, the top-left corner included.
    bool dimmed(const Screenshot& s) const { return s.at(2, 2) != undimmed_corner_; }

    fixtures::Xvfb xvfb_;
    std::optional<platform::TempDir> tree_, home_;
    std::optional<fixtures::WindowProgram> app_;
    std::string window_;
    Rgb undimmed_corner_{};
};

// The rows of column `x` painted in `color`.
std::vector<int> rows_in(const Screenshot& s, int x, Rgb color) {
    std::vector<int> rows;
    for (int y = 0; y < s.height; ++y)
        if (s.at(x, y) == color) rows.push_back(y);
    return rows;
}

TEST_F(KeyboardWindow, TabToGenerateScriptShowsItsFocusAndReturnRunsIt) {
    launch("solvane-gui", "solvane", 560);
    // Column 30 crosses the left part of the full-width buttons, clear of their labels.
    constexpr int column = 30;
    const int generate_top = 29 + 9 + 40, generate_bottom = generate_top + 50;

    // The menu first, then "Generate Script": its fill turns to the keyboard-focus fill.
    keys({"Tab", "Tab"});
    auto focused = picture(
        [&](const Screenshot& s) { return rows_in(s, column, light_active_fill).size() >= 10; });
    ASSERT_TRUE(focused);
    for (int y : rows_in(*focused, column, light_active_fill)) {
        EXPECT_GE(y, generate_top);
        EXPECT_LT(y, generate_bottom);
    }
    const int update_top = generate_bottom + 6 + 15;
    EXPECT_EQ(focused->at(column, update_top + 26), light_surface)
        << "\"Update System\" stays idle";
    // Kept beside the other screenshots of the views, to be looked at.
    const std::string screenshots = std::string(SOLVANE_BINARY_DIR) + "/screenshots";
    ASSERT_TRUE(platform::create_directories(screenshots, 0755));
    EXPECT_TRUE(fixtures::save_png(*focused, screenshots + "/keyboard-focus-light.png"));

    keys({"Return"});
    auto result = picture([&](const Screenshot& s) { return dimmed(s); });
    ASSERT_TRUE(result) << "no dialog after Return";
    EXPECT_TRUE(fixtures::exists(home_->path() + "/data/solvane/update-script-output.sh"))
        << "the script was not generated";

    // The dialog's "Done" has the keyboard; then the focus is back on "Generate Script".
    keys({"Return"});
    ASSERT_TRUE(picture([&](const Screenshot& s) {
        return !dimmed(s) && rows_in(s, column, light_active_fill).size() >= 10;
    })) << "Return did not close the result";
}

TEST_F(KeyboardWindow, AuthorizationDialogKeepsEscapeAndEnterWhileTabMoves) {
    launch("orvik-setup-utility", "orvik-setup-utility", 500);
    // Tab from nowhere lands on "Yes, Set Up", the first control (column 210 crosses its left
    // part), and Return opens the dialog.
    auto install_focused = [](const Screenshot& s) {
        const std::vector<int> rows = rows_in(s, 210, light_active_fill);
        return rows.size() >= 5 && rows.front() >= 238 && rows.back() < 270;
    };
    keys({"Tab"});
    ASSERT_TRUE(picture(install_focused)) << "Tab did not focus \"Yes, Set Up\"";
    keys({"Return"});
    auto asked = picture([&](const Screenshot& s) { return dimmed(s); });
    ASSERT_TRUE(asked) << "no authorization dialog";

    // The field starts with the focus ring (column 170 crosses its left part); Tab moves the ring
    // to "Cancel" (column 290 crosses both), as "Authorize" is disabled without a password.
    EXPECT_FALSE(rows_in(*asked, 170, light_accent).empty()) << "the field shows no focus";
    keys({"Tab"});
    ASSERT_TRUE(picture([](const Screenshot& s) {
        return rows_in(s, 170, light_accent).empty() && rows_in(s, 290, light_accent).size() >= 2;
    })) << "Tab did not move the focus to \"Cancel\"";
    // Escape still closes the dialog, and the focus is back where it was.
    keys({"Escape"});
    ASSERT_TRUE(picture([&](const Screenshot& s) { return !dimmed(s) && install_focused(s); }))
        << "Escape did not close the dialog";

    // Again, and this time a password and Enter in the field authorize: the installation starts
    // and fails for want of an image, which the message dialog says across nearly the whole width
    // of the window; the authorization dialog leaves column 100 dimmed.
    keys({"Return"});
    ASSERT_TRUE(picture([&](const Screenshot& s) { return dimmed(s); }));
    xdotool({"type", "--delay", "30", "not-used"});
    keys({"Return"});
    auto failed = picture([&](const Screenshot& s) {
        return dimmed(s) && rows_in(s, 100, light_panel).size() >= 20;
    });
    ASSERT_TRUE(failed) << "Enter in the field did not authorize";
}

// Text input is on only while the authorization dialog is open; Space presses the focused button
// with it off and with it on.
TEST_F(KeyboardWindow, SpacePressesTheFocusedButtonInAndOutOfTheDialog) {
    launch("orvik-setup-utility", "orvik-setup-utility", 500);
    keys({"Tab", "space"});
    ASSERT_TRUE(picture([&](const Screenshot& s) { return dimmed(s); }))
        << "Space did not press \"Yes, Set Up\"";
    xdotool({"type", "--delay", "30", "not-used"});
    keys({"Tab", "space"});
    ASSERT_TRUE(picture([&](const Screenshot& s) { return !dimmed(s); }))
        << "Space did not press \"Cancel\"";
}

TEST_F(KeyboardWindow, EnterOnAnEmptyPasswordKeepsTheFieldTakingTyping) {
    launch("orvik-setup-utility", "orvik-setup-utility", 500);
    keys({"Tab", "Return"});
    ASSERT_TRUE(picture([&](const Screenshot& s) { return dimmed(s); })) << "no dialog";
    // Enter on nothing, then the password: it reaches the field, and Enter authorizes with it.
    keys({"Return"});
    xdotool({"type", "--delay", "30", "not-used"});
    keys({"Return"});
    auto failed = picture([&](const Screenshot& s) {
        return dimmed(s) && rows_in(s, 100, light_panel).size() >= 20;
    });
    ASSERT_TRUE(failed) << "what was typed after Enter did not reach the field";
    // The failure that replaced the dialog takes Enter on its "Close".
    keys({"Return"});
    ASSERT_TRUE(picture([&](const Screenshot& s) { return !dimmed(s); }))
        << "Enter did not close the failure";
}

TEST_F(KeyboardWindow, ADialogOpenedByAClickTakesEnter) {
    launch("orvik-setup-utility", "orvik-setup-utility", 500);
    xdotool({"mousemove", "--window", window_, "47", "294"});  // the "i" badge
    xdotool({"click", "1"});
    ASSERT_TRUE(picture([&](const Screenshot& s) { return dimmed(s); })) << "no licence notice";
    keys({"Return"});
    ASSERT_TRUE(picture([&](const Screenshot& s) { return !dimmed(s); }))
        << "Enter did not close the licence notice";
}

}  // namespace
