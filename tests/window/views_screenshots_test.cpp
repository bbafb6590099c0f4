// Both windows and their dialogs in a real window under a private Xvfb, driven with xdotool by the
// names of the controls, in the dark and the light theme. Every scene is written to
// <build>/screenshots/<scene>-<theme>.png (a CI artefact, also used for the README) once the
// picture is still; each scene also checks what shows that it was reached.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gui/views/main_view.h"
#include "gui/widgets/credit_row.h"
#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/window_controls.h"
#include "tests/fixtures/xvfb.h"

namespace {

using fixtures::in_ci;
using fixtures::read_file;

using namespace std::chrono_literals;
using fixtures::Rgb;

constexpr uid_t nobody = 65534;

// Panel fills of the two themes, and the same behind a dialog's black dimming at alpha 20.
Rgb panel_fill(const std::string& theme) {
    return theme == "dark" ? Rgb{45, 45, 45} : Rgb{245, 245, 245};
}

bool dimmed(Rgb pixel, Rgb fill) {
    auto darker = [](std::uint8_t channel, std::uint8_t original) {
        const int expected = original * 235 / 255;
        return channel >= expected - 1 && channel <= expected + 1;
    };
    return darker(pixel.r, fill.r) && darker(pixel.g, fill.g) && darker(pixel.b, fill.b);
}

class ViewsWindow : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        SOLVANE_START_XVFB(xvfb_);
        auto home = platform::TempDir::create("/tmp");
        ASSERT_TRUE(home) << home.error();
        home_.emplace(std::move(*home));
        theme_ = GetParam();
    }

    void TearDown() override {
        if (app_ && !window_.empty()) (void)xvfb_.request_close(window_);
        if (app_) (void)app_->wait(10s);
    }

    std::string config_file() const { return home_->path() + "/config/Merrow/Solvane.conf"; }

    enum class Launch {
        Plain,
        // The program sees a file at the installation marker: it runs in a mount namespace of its
        // own with a tmpfs over /usr/local/bin (needs root).
        WithInstalledImage,
        // The program runs as the unprivileged user nobody, for whom sudo does nothing (needs
        // root).
        AsNobody,
    };

    // Starts a window program with a private home whose saved theme is the test's.
    void launch(const std::string& program, const std::string& class_name,
                Launch how = Launch::Plain) {
        const std::string path = fixtures::appdir() + "/usr/bin/" + program;
        ASSERT_TRUE(platform::create_directories(home_->path() + "/config/Merrow", 0700));
        std::ofstream(config_file()) << "[appearance]\ntheme=" << theme_ << "\n";
        platform::Command command(path);
        if (how == Launch::WithInstalledImage) {
            command = platform::Command("/usr/bin/unshare");
            command.args = {
                "--mount",
                "--propagation",
                "private",
                "/bin/sh",
                "-c",
                "mount -t tmpfs tmpfs /usr/local/bin && : > /usr/local/bin/solvane.AppImage && "
                "exec \"$0\"",
                path};
        } else if (how == Launch::AsNobody) {
            for (const std::string& owned : {home_->path(), home_->path() + "/config",
                                             home_->path() + "/config/Merrow", config_file()})
                ASSERT_EQ(::chown(owned.c_str(), nobody, nobody), 0);
            command = platform::Command("/usr/bin/setpriv");
            command.args = {"--reuid=65534", "--regid=65534", "--clear-groups", path};
        }
        auto started = fixtures::WindowProgram::start(xvfb_.window_program(command, home_->path()));
        ASSERT_TRUE(started) << started.error();
        app_.emplace(std::move(*started));
        class_name_ = class_name;
        auto found = xvfb_.find_window(class_name, *app_);
        ASSERT_TRUE(found) << found.error();
        window_ = *found;
        // The first frames are drawn once the window shows its panel colour.
        auto drawn = wait_for([&](const fixtures::Screenshot& shot) {
            return shot.at(shot.width - 3, shot.height - 3) == panel_fill(theme_);
        });
        ASSERT_TRUE(drawn) << "the window was never drawn: " << drawn.error();
    }

    fixtures::WindowControls controls() {
        return fixtures::WindowControls(
            xvfb_, window_,
            fixtures::controls_file(fixtures::controls_directory(home_->path()), class_name_),
            *app_);
    }
    void click(const fixtures::ControlQuery& control) {
        auto clicked = controls().click(control);
        ASSERT_TRUE(clicked) << clicked.error();
    }
    void point_at(const fixtures::ControlQuery& control) {
        auto pointed = controls().point_at(control);
        ASSERT_TRUE(pointed) << pointed.error();
    }
    void xdotool(const std::vector<std::string>& args) {
        auto ran = xvfb_.run_tool("/usr/bin/xdotool", args);
        ASSERT_TRUE(ran) << ran.error();
    }

    // Opens "Theme" in the "Settings" menu.
    void open_theme_menu() {
        click({"Settings"});
        point_at({"Theme", "Settings"});
        auto opened = controls().wait_for({"Classic Blue", "Theme"});
        ASSERT_TRUE(opened) << opened.error();
    }

    // Types a password that sudo refuses into the authorization dialog and presses Enter once
    // the field shows it.
    void type_wrong_password() {
        auto field = controls().box_of({"Password", "", "password-field"});
        ASSERT_TRUE(field) << field.error();
        auto before = xvfb_.screenshot(window_);
        ASSERT_TRUE(before) << before.error();
        xdotool({"type", "not-the-password"});
        auto typed = wait_for(
            [&](const fixtures::Screenshot& s) { return fixtures::changed(s, *before, *field); });
        ASSERT_TRUE(typed) << "the typed password did not show: " << typed.error();
        xdotool({"key", "Return"});
    }

    // sudo takes about two seconds to refuse the password; then the dialog asks again, saying so.
    void wait_for_a_second_question() {
        auto asked = controls().wait_for({"Sorry, try again.", "Administrator Authorization"});
        ASSERT_TRUE(asked) << "the dialog did not ask again: " << asked.error();
    }

    // The first still picture for which `ready` holds.
    template <class Ready>
    platform::Result<fixtures::Screenshot> wait_for(Ready ready) {
        return fixtures::wait_for_picture(xvfb_, window_, *app_, ready);
    }

    // Waits for the dialog titled `title` to dim the window and keeps the picture as the scene
    // `name`.
    void photograph_dialog(const std::string& title, const std::string& name) {
        auto shown = controls().wait_for_dialog(title);
        ASSERT_TRUE(shown) << name << ": " << shown.error();
        auto shot = wait_for([&](const fixtures::Screenshot& s) {
            return dimmed(s.at(2, s.height - 3), panel_fill(theme_));
        });
        ASSERT_TRUE(shot) << name << ": no dialog dimmed the window: " << shot.error();
        save(*shot, name);
    }
    void photograph(const std::string& name) {
        auto shot = wait_for([](const fixtures::Screenshot&) { return true; });
        ASSERT_TRUE(shot) << name << ": " << shot.error();
        save(*shot, name);
    }

    void save(const fixtures::Screenshot& shot, const std::string& name) {
        const std::string directory = std::string(SOLVANE_BINARY_DIR) + "/screenshots";
        ASSERT_TRUE(platform::create_directories(directory, 0755));
        auto saved = fixtures::save_png(shot, directory + "/" + name + "-" + theme_ + ".png");
        EXPECT_TRUE(saved) << saved.error();
    }

    fixtures::Xvfb xvfb_;
    std::optional<platform::TempDir> home_;
    std::optional<fixtures::WindowProgram> app_;
    std::string window_;
    std::string class_name_;
    std::string theme_;
};

bool installed_on_this_machine() {
    struct stat status;
    return ::stat("/usr/local/bin/solvane.AppImage", &status) == 0;
}

TEST_P(ViewsWindow, SetupModeAndItsDialogs) {
    launch("orvik-setup-utility", "orvik-setup-utility");
    photograph("setup");

    click({installed_on_this_machine() ? "Update Existing Install" : "Yes, Set Up"});
    photograph_dialog("Administrator Authorization", "authorization");
}

TEST_P(ViewsWindow, LicenseNotice) {
    launch("orvik-setup-utility", "orvik-setup-utility");
    click({std::string(gui::license_badge_label)});
    photograph_dialog("Message", "license");
}

TEST_P(ViewsWindow, InstalledModeAndSystemInfo) {
    launch("solvane-gui", "solvane");
    photograph("installed");
    click({"System Info"});
    photograph_dialog("System Info", "system-info");
}

TEST_P(ViewsWindow, GeneratedScriptShowsTheSuccessDialog) {
    launch("solvane-gui", "solvane");
    click({"Generate Script"});
    photograph_dialog("Script Ready", "script-ready");
    struct stat status;
    EXPECT_EQ(::stat((home_->path() + "/data/solvane/update-script-output.sh").c_str(), &status),
              0);
}

TEST_P(ViewsWindow, UninstallWithoutAnInstallationSaysSo) {
    if (installed_on_this_machine()) GTEST_SKIP() << "Solvane is installed here";
    launch("solvane-gui", "solvane");
    click({"Settings"});
    click({std::string(gui::uninstall_entry_label), "Settings"});
    photograph_dialog("Message", "no-installation");
}

#define NEEDS_ROOT()                                                               \
    if (::geteuid() != 0) {                                                        \
        if (in_ci()) FAIL() << "needs root for a mount namespace or another user"; \
        GTEST_SKIP() << "needs root for a mount namespace or another user";        \
    }

TEST_P(ViewsWindow, SetupModeWithAnInstallation) {
    NEEDS_ROOT();
    launch("orvik-setup-utility", "orvik-setup-utility", Launch::WithInstalledImage);
    photograph("setup-installed");
}

TEST_P(ViewsWindow, UninstallConfirmation) {
    NEEDS_ROOT();
    launch("solvane-gui", "solvane", Launch::WithInstalledImage);
    click({"Settings"});
    click({std::string(gui::uninstall_entry_label), "Settings"});
    photograph_dialog("Uninstall Solvane?", "uninstall");
}

// The output area with what an update printed: the update of a user whom sudo refuses, with a
// wrong password, so nothing on the machine changes.
TEST_P(ViewsWindow, OutputOfAFailedUpdate) {
    NEEDS_ROOT();
    launch("solvane-gui", "solvane", Launch::AsNobody);
    click({"Update System"});  // a privileged manager asks for authorization
    photograph_dialog("Administrator Authorization", "update-authorization");
    type_wrong_password();
    wait_for_a_second_question();
    photograph_dialog("Administrator Authorization", "update-password-refused");
    click({"Cancel", "Administrator Authorization"});
    auto closed = controls().wait_for_no_dialog();
    ASSERT_TRUE(closed) << closed.error();
    const fixtures::ListedControl* output = closed->find({"Output", "", "output"});
    ASSERT_TRUE(output) << "no output area once the dialog is closed";
    const fixtures::Box area = fixtures::WindowControls::pixels(*closed, *output);
    const Rgb deep = theme_ == "dark" ? Rgb{30, 30, 30} : Rgb{255, 255, 255};
    // Inside its outline, above and right of what sudo printed.
    auto shot = wait_for([&](const fixtures::Screenshot& s) {
        return s.at(2, s.height - 3) == panel_fill(theme_) &&
               s.at(area.right - 3, area.top + 3) == deep;
    });
    ASSERT_TRUE(shot) << "the output area is not drawn once the dialog is closed: " << shot.error();
    save(*shot, "installed-output");
}

// The same at the minimum size: the output keeps five lines in view, the view scrolled to its
// end, where "System Info" is whole at the bottom.
TEST_P(ViewsWindow, OutputOfAFailedUpdateAtTheMinimumSize) {
    NEEDS_ROOT();
    launch("solvane-gui", "solvane", Launch::AsNobody);
    xdotool({"windowsize", window_, "420", "300"});
    ASSERT_TRUE(
        controls().wait_until([](const fixtures::ControlList& l) { return l.width == 420; }));
    click({"Update System"});
    photograph_dialog("Administrator Authorization", "minimum-authorization");
    type_wrong_password();
    wait_for_a_second_question();
    photograph_dialog("Administrator Authorization", "minimum-password-refused");
    // The dialog asked again with the password field focused, which Escape leaves.
    xdotool({"key", "Escape"});
    auto closed = controls().wait_for_no_dialog();
    ASSERT_TRUE(closed) << closed.error();
    const fixtures::ListedControl* output = closed->find({"Output", "", "output"});
    ASSERT_TRUE(output) << "no output area once the dialog is closed";
    const fixtures::ListedControl* system_info = closed->find({"System Info"});
    ASSERT_TRUE(system_info) << "no \"System Info\"";
    EXPECT_GE(system_info->top, 0);
    EXPECT_LE(system_info->bottom, closed->height) << "\"System Info\" is not whole in view";

    const Rgb deep = theme_ == "dark" ? Rgb{30, 30, 30} : Rgb{255, 255, 255};
    // A column of the output area right of sudo's short lines and left of a scrollbar.
    const int column = fixtures::WindowControls::pixels(*closed, *output).right - 40;
    auto output_rows = [&](const fixtures::Screenshot& s) {
        int rows = 0;
        for (int y = 0; y < s.height; ++y) rows += s.at(column, y) == deep;
        return rows;
    };
    auto shot = wait_for([&](const fixtures::Screenshot& s) {
        return s.at(2, s.height - 3) == panel_fill(theme_) && output_rows(s) > 0;
    });
    ASSERT_TRUE(shot) << "the output area is not drawn once the dialog is closed: " << shot.error();
    save(*shot, "minimum-output");
    EXPECT_GE(output_rows(*shot), 5 * 13) << "fewer than five lines of output in view";
    const fixtures::Box button = fixtures::WindowControls::pixels(*closed, *system_info);
    EXPECT_NE(shot->at((button.left + button.right) / 2, (button.top + button.bottom) / 2),
              panel_fill(theme_))
        << "\"System Info\" is not drawn";
}

TEST_P(ViewsWindow, ThemeChosenInTheMenuIsShownAndSaved) {
    launch("solvane-gui", "solvane");
    ASSERT_NO_FATAL_FAILURE(open_theme_menu());
    photograph("theme-menu");
    click({"Classic Blue", "Theme"});
    const Rgb classic_blue{0, 20, 92};
    auto shot = wait_for([&](const fixtures::Screenshot& s) {
        return s.at(s.width - 3, s.height - 3) == classic_blue;
    });
    ASSERT_TRUE(shot) << "the window did not change to the Classic Blue theme: " << shot.error();
    save(*shot, "classic-blue");
    EXPECT_EQ(read_file(config_file()), "[appearance]\ntheme=classic-blue\n");
}

// A FIFO where the theme file goes: choosing a theme once held the window's thread in
// the save's open for good. Now the theme changes, the save fails the way a failed save does (a
// message dialog dims the window) and the window goes on drawing and closes when asked.
TEST_P(ViewsWindow, ThemeChosenWhileTheFileIsAFifoShowsAFailedSave) {
    launch("solvane-gui", "solvane");
    ASSERT_EQ(::unlink(config_file().c_str()), 0);
    ASSERT_EQ(::mkfifo(config_file().c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(open_theme_menu());
    click({"Classic Blue", "Theme"});
    ASSERT_TRUE(controls().wait_for_dialog("Message"));
    const Rgb classic_blue{0, 20, 92};
    auto shot = wait_for([&](const fixtures::Screenshot& s) {
        return dimmed(s.at(s.width - 3, s.height - 3), classic_blue) &&
               dimmed(s.at(2, s.height - 3), classic_blue);
    });
    ASSERT_TRUE(shot) << "no failed save was shown over the Classic Blue theme: " << shot.error();
    struct stat status;
    ASSERT_EQ(::stat(config_file().c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    ASSERT_TRUE(xvfb_.request_close(window_));
    auto ended = app_->wait(30s);
    ASSERT_TRUE(ended) << "the window did not close; " << app_->state();
    EXPECT_TRUE(WIFEXITED(*ended)) << platform::exit_status_text(*ended);
    window_.clear();
}

INSTANTIATE_TEST_SUITE_P(Themes, ViewsWindow, ::testing::Values("dark", "light"),
                         [](const auto& param_info) { return std::string(param_info.param); });

}  // namespace
