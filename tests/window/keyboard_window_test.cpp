// The real window under a private Xvfb used from the keyboard alone (xdotool keys): Tab reaches
// "Generate Script" and shows it focused, Return starts it and lands on the result's "Done", the
// authorization dialog keeps Escape and Enter while Tab moves through it, and Space presses the
// focused button in the dialog and outside it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/widgets/credit_row.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/window_controls.h"
#include "tests/fixtures/window_program.h"
#include "tests/fixtures/xvfb.h"

namespace {

using namespace std::chrono_literals;
using fixtures::Rgb;
using fixtures::Screenshot;

constexpr Rgb light_panel{245, 245, 245};
constexpr Rgb light_active_fill{225, 232, 239};  // a glass button with keyboard focus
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
    void launch(const std::string& program, const std::string& window_class) {
        auto child = fixtures::WindowProgram::start(xvfb_.window_program(
            platform::Command(tree_->path() + "/usr/bin/" + program), home_->path()));
        ASSERT_TRUE(child) << child.error();
        app_.emplace(std::move(*child));
        auto found = xvfb_.find_window(window_class, *app_);
        ASSERT_TRUE(found) << found.error();
        window_ = *found;
        controls_.emplace(
            xvfb_, window_,
            fixtures::controls_file(fixtures::controls_directory(home_->path()), window_class),
            *app_);
        auto drawn = picture(
            [](const Screenshot& s) { return s.at(s.width - 3, s.height - 3) == light_panel; });
        ASSERT_TRUE(drawn);
        auto rested = controls_->rest_pointer();
        ASSERT_TRUE(rested) << rested.error();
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
    // The list once `ready` holds for it.
    std::optional<fixtures::ControlList> listed(
        const std::function<bool(const fixtures::ControlList&)>& ready) {
        auto list = controls_->wait_until(ready);
        EXPECT_TRUE(list) << list.error();
        return list ? std::optional(std::move(*list)) : std::nullopt;
    }
    std::optional<fixtures::ControlList> focused(const std::string& name) {
        return listed([&](const fixtures::ControlList& l) {
            const fixtures::ListedControl* control = l.find({name});
            return control && control->focused;
        });
    }
    std::optional<fixtures::ControlList> dialog(const std::string& title) {
        return listed([&](const fixtures::ControlList& l) {
            return l.find({title, "", "dialog"}) != nullptr;
        });
    }
    std::optional<fixtures::ControlList> no_dialog() {
        return listed([](const fixtures::ControlList& l) { return !l.dialog_shown(); });
    }
    // Where `name` lies in the pictures.
    static fixtures::Box box(const fixtures::ControlList& list, const std::string& name) {
        return fixtures::WindowControls::pixels(list, *list.find({name}));
    }

    fixtures::Xvfb xvfb_;
    std::optional<platform::TempDir> tree_, home_;
    std::optional<fixtures::WindowProgram> app_;
    std::string window_;
    std::optional<fixtures::WindowControls> controls_;
};

// The rows of column `x` painted in `color`.
std::vector<int> rows_in(const Screenshot& s, int x, Rgb color) {
    std::vector<int> rows;
    for (int y = 0; y < s.height; ++y)
        if (s.at(x, y) == color) rows.push_back(y);
    return rows;
}

// A glass button showing the keyboard focus: a column crossing its left part, clear of the label,
// shows the focus fill in `least` rows or more, all within the button.
bool shows_focus_fill(const Screenshot& s, const fixtures::Box& button, size_t least) {
    const std::vector<int> rows = rows_in(s, button.left + 20, light_active_fill);
    return rows.size() >= least && rows.front() >= button.top && rows.back() <= button.bottom;
}

// The focus ring in the colour of the accent around a control, seen on its left side: within 5
// pixels left of it (the ring above or below reaches the controls next to it).
bool ringed(const Screenshot& s, const fixtures::Box& control) {
    const fixtures::Box left_side{control.left - 5, control.top, control.left - 1, control.bottom};
    return fixtures::count_pixels(s, left_side, [](Rgb p) { return p == light_accent; }) > 0;
}

TEST_F(KeyboardWindow, TabToGenerateScriptShowsItsFocusAndReturnRunsIt) {
    launch("solvane-gui", "solvane");

    // The menu first, then "Generate Script": its fill turns to the keyboard-focus fill.
    keys({"Tab", "Tab"});
    auto list = focused("Generate Script");
    ASSERT_TRUE(list);
    const fixtures::Box generate = box(*list, "Generate Script"),
                        update = box(*list, "Update System");
    auto shown = picture([&](const Screenshot& s) { return shows_focus_fill(s, generate, 10); });
    ASSERT_TRUE(shown);
    EXPECT_EQ(fixtures::count_pixels(*shown, update, [](Rgb p) { return p == light_active_fill; }),
              0)
        << "\"Update System\" shows the focus too";
    // Kept beside the other screenshots of the views, to be looked at.
    const std::string screenshots = std::string(SOLVANE_BINARY_DIR) + "/screenshots";
    ASSERT_TRUE(platform::create_directories(screenshots, 0755));
    EXPECT_TRUE(fixtures::save_png(*shown, screenshots + "/keyboard-focus-light.png"));

    keys({"Return"});
    ASSERT_TRUE(dialog("Script Ready")) << "no result after Return";
    EXPECT_TRUE(fixtures::exists(home_->path() + "/data/solvane/update-script-output.sh"))
        << "the script was not generated";

    // The dialog's "Done" has the keyboard; then the focus is back on "Generate Script".
    ASSERT_TRUE(focused("Done"));
    keys({"Return"});
    ASSERT_TRUE(listed([](const fixtures::ControlList& l) {
        const fixtures::ListedControl* control = l.find({"Generate Script"});
        return !l.dialog_shown() && control && control->focused;
    })) << "Return did not close the result";
    ASSERT_TRUE(picture([&](const Screenshot& s) { return shows_focus_fill(s, generate, 10); }));
}

TEST_F(KeyboardWindow, AuthorizationDialogKeepsEscapeAndEnterWhileTabMoves) {
    launch("orvik-setup-utility", "orvik-setup-utility");
    // Tab from nowhere lands on "Yes, Set Up", the first control, and Return opens the dialog.
    keys({"Tab"});
    auto main_view = focused("Yes, Set Up");
    ASSERT_TRUE(main_view) << "Tab did not focus \"Yes, Set Up\"";
    const fixtures::Box install = box(*main_view, "Yes, Set Up");
    ASSERT_TRUE(picture([&](const Screenshot& s) { return shows_focus_fill(s, install, 5); }));
    keys({"Return"});
    auto asked = focused("Password");
    ASSERT_TRUE(asked) << "no authorization dialog with the focus in its field";
    ASSERT_TRUE(asked->find({"Administrator Authorization", "", "dialog"}));

    // The field shows the focus ring; Tab moves it to "Cancel", as "Authorize" is disabled
    // without a password.
    const fixtures::Box field = box(*asked, "Password"), cancel = box(*asked, "Cancel");
    EXPECT_TRUE(asked->find({"Authorize"}) && asked->find({"Authorize"})->disabled);
    ASSERT_TRUE(picture([&](const Screenshot& s) { return ringed(s, field); }))
        << "the field shows no focus";
    keys({"Tab"});
    ASSERT_TRUE(focused("Cancel")) << "Tab did not move the focus to \"Cancel\"";
    ASSERT_TRUE(picture([&](const Screenshot& s) {
        return !ringed(s, field) && ringed(s, cancel);
    })) << "the ring did not move to \"Cancel\"";
    // Escape still closes the dialog, and the focus is back where it was.
    keys({"Escape"});
    ASSERT_TRUE(listed([](const fixtures::ControlList& l) {
        const fixtures::ListedControl* control = l.find({"Yes, Set Up"});
        return !l.dialog_shown() && control && control->focused;
    })) << "Escape did not close the dialog";
    ASSERT_TRUE(picture([&](const Screenshot& s) { return shows_focus_fill(s, install, 5); }));

    // Again, and this time a password and Enter in the field authorize: the installation starts
    // and fails for want of an image, which the message dialog says.
    keys({"Return"});
    ASSERT_TRUE(focused("Password"));
    xdotool({"type", "--delay", "30", "not-used"});
    keys({"Return"});
    ASSERT_TRUE(dialog("Message")) << "Enter in the field did not authorize";
}

// Text input is on only while the authorization dialog is open; Space presses the focused button
// with it off and with it on.
TEST_F(KeyboardWindow, SpacePressesTheFocusedButtonInAndOutOfTheDialog) {
    launch("orvik-setup-utility", "orvik-setup-utility");
    keys({"Tab", "space"});
    ASSERT_TRUE(focused("Password")) << "Space did not press \"Yes, Set Up\"";
    xdotool({"type", "--delay", "30", "not-used"});
    keys({"Tab", "space"});
    ASSERT_TRUE(no_dialog()) << "Space did not press \"Cancel\"";
}

TEST_F(KeyboardWindow, EnterOnAnEmptyPasswordKeepsTheFieldTakingTyping) {
    launch("orvik-setup-utility", "orvik-setup-utility");
    keys({"Tab", "Return"});
    ASSERT_TRUE(focused("Password")) << "no dialog";
    // Enter on nothing, then the password: it reaches the field, and Enter authorizes with it.
    keys({"Return"});
    xdotool({"type", "--delay", "30", "not-used"});
    keys({"Return"});
    ASSERT_TRUE(dialog("Message")) << "what was typed after Enter did not reach the field";
    // The failure that replaced the dialog takes Enter on its "Close".
    keys({"Return"});
    ASSERT_TRUE(no_dialog()) << "Enter did not close the failure";
}

TEST_F(KeyboardWindow, ADialogOpenedByAClickTakesEnter) {
    launch("orvik-setup-utility", "orvik-setup-utility");
    auto clicked = controls_->click({std::string(gui::license_badge_label)});
    ASSERT_TRUE(clicked) << clicked.error();
    ASSERT_TRUE(dialog("Message")) << "no licence notice";
    keys({"Return"});
    ASSERT_TRUE(no_dialog()) << "Enter did not close the licence notice";
}

}  // namespace
