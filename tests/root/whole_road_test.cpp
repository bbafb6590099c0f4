// The whole road of a user, in real windows under a private Xvfb: a throwaway sudo user starts the
// setup utility, installs Solvane with the password typed into the window, and in the installed
// window that the setup utility launched generates the update script, updates the system, reads
// the system information and uninstalls Solvane again. The install folders are private tmpfs
// layers; fake package managers in a private /usr/local/sbin log how they ran (the real ones are
// hidden), so nothing on the machine changes. Every step is photographed to
// <build>/test-artifacts/whole-road/NN-step.png.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backend/update_script.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/memory_scan.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/sandbox.h"
#include "tests/fixtures/user_desktop.h"

namespace {

using fixtures::exists;
using fixtures::in_ci;
using fixtures::read_file;

using fixtures::changed;
using fixtures::ControlQuery;
using fixtures::count_pixels;
using fixtures::eventually;
using fixtures::is_text;
using fixtures::process_of;
using fixtures::Screenshot;
using fixtures::Settle;
using fixtures::shows_logo;
using fixtures::undimmed;

constexpr const char* image = "/usr/local/bin/solvane.AppImage";
constexpr const char* launcher = "/usr/share/applications/solvane.desktop";
constexpr const char* icon = "/usr/share/icons/hicolor/scalable/apps/solvane.svg";
constexpr const char* managers[] = {"pacman", "apt", "dnf", "snap", "flatpak"};

constexpr auto patience = fixtures::window_patience;  // every wait polls up to this long

class WholeRoad : public ::testing::Test, protected fixtures::UserDesktop {
  protected:
    void SetUp() override {
        if (!fixtures::Xvfb::available() || ::access("/usr/bin/setpriv", X_OK) != 0) {
            if (in_ci()) FAIL() << "Xvfb, xdotool, xprop, xwd, convert or setpriv is missing";
            GTEST_SKIP() << "Xvfb, xdotool, xprop, xwd, convert or setpriv is missing";
        }
        // The installed window outlives the setup utility that starts it; as a subreaper this
        // process inherits it and learns how it ended.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

        for (const char* directory : {"/usr/local/bin", "/usr/local/libexec",
                                      "/usr/share/applications", "/usr/share/icons"})
            fixtures::mount_tmpfs(directory);
        ASSERT_NO_FATAL_FAILURE(fake_package_managers());
        ASSERT_EQ(start(fixtures::add_sudo_user("ALL=(ALL:ALL) ALL"), "whole-road"), "");
    }

    // Fakes for every manager in a private /usr/local/sbin, first in the user's PATH, in the
    // template's and in sudo's secure_path; the real ones are hidden behind an overlay of
    // /usr/bin. pacman holds until the test opens its gate, so the window can be seen streaming.
    void fake_package_managers() {
        fixtures::mount_tmpfs("/usr/local/sbin");
        fixtures::overlay_directory("/usr/bin");
        for (const char* name : managers) {
            const std::string real = std::string("/usr/bin/") + name;
            if (exists(real)) {
                ASSERT_EQ(::unlink(real.c_str()), 0) << real;
            }
            for (const char* dir : {"/usr/sbin", "/snap/bin", "/var/lib/snapd/snap/bin"})
                ASSERT_FALSE(exists(std::string(dir) + "/" + name)) << "a real " << name;
        }
        logs_ = fixtures::scratch_directory() + "/manager-logs";
        ASSERT_EQ(::mkdir(logs_.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(logs_.c_str(), 01777), 0);
        for (const char* name : managers)
            if (std::string(name) != "pacman")
                fixtures::write_fake_tool("/usr/local/sbin", name, logs_);
        const std::string held = fixtures::scratch_directory() + "/held";
        fixtures::write_fake_tool(held, "pacman", logs_);
        held_pacman_ = held + "/pacman";
        gate_ = fixtures::scratch_directory() + "/pacman-gate";
        const std::string held_until_the_gate_opens =
            "#!/bin/bash\n"
            "echo 'pacman waits for the test'\n"
            "while [[ ! -e '" +
            gate_ + "' ]]; do /usr/bin/sleep 0.1; done\nexec '" + held_pacman_ + "' \"$@\"\n";
        std::ofstream("/usr/local/sbin/pacman") << held_until_the_gate_opens;
        ASSERT_EQ(::chmod("/usr/local/sbin/pacman", 0755), 0);
    }

    // What a fake logged, and that it logged nothing else.
    std::string log_of(const std::string& name) { return read_file(logs_ + "/" + name + ".log"); }

    std::vector<std::string> temp_entries() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temp()))
            names.push_back(entry.path().filename());
        return names;
    }

    std::string logs_, gate_, held_pacman_;
};

TEST_F(WholeRoad, SetupInstallsThenTheInstalledWindowGeneratesUpdatesReportsAndUninstalls) {
    // --- Setup mode -----------------------------------------------------------------------
    fixtures::WindowProgram setup =
        start_as_user(fixtures::appdir() + "/usr/bin/orvik-setup-utility");
    watch(setup);
    const std::string setup_window = find_window("orvik-setup-utility");
    xdotool({"windowmove", "--sync", setup_window, "0", "0"});
    auto prompt = photograph(setup_window, "01-setup-prompt", undimmed);
    ASSERT_TRUE(prompt) << "the setup window was never drawn: " << prompt.error();
    ASSERT_FALSE(exists(image));

    click(setup_window, {"Yes, Set Up"});
    auto install_authorization =
        dialog(setup_window, "02-install-authorization", "Administrator Authorization");
    ASSERT_TRUE(install_authorization)
        << "no authorization dialog after \"Yes, Set Up\": " << install_authorization.error();
    ASSERT_NO_FATAL_FAILURE(type_password(setup_window, "03-install-password"));

    // The installed image starts as the user and opens the installed window.
    const std::string installed_window = find_window("solvane");
    // Beside, not over, the setup window, whose pictures would show it.
    xdotool({"windowmove", "--sync", installed_window, "0", "340"});
    const fixtures::WindowProcess installed = process_of(xvfb(), installed_window);
    EXPECT_EQ(installed.uid, user().uid);
    EXPECT_TRUE(installed.exe.starts_with(platform::canonical_path(temp()).value() + "/.solvane."))
        << installed.exe;
    EXPECT_TRUE(installed.exe.ends_with("/usr/bin/solvane-gui")) << installed.exe;
    EXPECT_EQ(read_file("/proc/" + std::to_string(installed.parent) + "/cmdline"),
              std::string("/bin/bash") + '\0' + image + '\0');
    EXPECT_EQ(xvfb().property(installed_window, "WM_NAME").value_or(""), "\"Solvane\"");

    // The setup window reports the installation in a plain message, with "Close" alone.
    auto installed_message = dialog(setup_window, "04-install-complete", "Message");
    ASSERT_TRUE(installed_message)
        << "no message after the installation: " << installed_message.error();
    EXPECT_EQ(installed_message->buttons(), std::vector<std::string>{"Close"});
    EXPECT_FALSE(shows_logo(installed_message->picture, installed_message->box));
    EXPECT_EQ(read_file(image),
              read_file(fixtures::appdir() + "/usr/share/solvane/payload/Solvane-x86_64.AppImage"));
    EXPECT_NE(read_file(launcher).find("\nStartupWMClass=solvane\n"), std::string::npos)
        << "the launcher names the class the installed window has";
    EXPECT_TRUE(exists(icon));
    EXPECT_EQ(temp_entries().size(), 1u) << "only the running image's tree, no staging left";
    expect_no_copy_of_the_password(setup.pid(), "the setup window");

    click(setup_window, {"Close", "Message"});
    auto setup_status = setup.wait(patience);
    ASSERT_TRUE(setup_status) << "the setup window did not close; " << setup.state();
    EXPECT_TRUE(platform::exited_successfully(*setup_status)) << setup.state();
    // The image's stub is this process's child now; it writes where the setup utility did.
    fixtures::WindowProgram image_stub(platform::Child(installed.parent, {}, {}, {}),
                                       setup.output_file());
    watch(image_stub);

    // --- Installed mode -------------------------------------------------------------------
    auto installed_drawn = photograph(installed_window, "05-installed-window", undimmed);
    ASSERT_TRUE(installed_drawn) << "the installed window was never drawn: "
                                 << installed_drawn.error();

    click(installed_window, {"Generate Script"});
    auto script_ready = dialog(installed_window, "06-script-ready", "Script Ready");
    ASSERT_TRUE(script_ready) << "no success dialog after \"Generate Script\": "
                              << script_ready.error();
    EXPECT_TRUE(shows_logo(script_ready->picture, script_ready->box));
    EXPECT_EQ(script_ready->buttons(), std::vector<std::string>{"Done"});
    const std::string script = user().home + "/.local/share/solvane/update-script-output.sh";
    EXPECT_EQ(read_file(script), backend::update_script_template);
    click(installed_window, {"Done", "Script Ready"});
    auto done = wait_for(installed_window, undimmed);
    ASSERT_TRUE(done) << "\"Done\" did not close the dialog: " << done.error();

    click(installed_window, {"Update System"});
    auto update_authorization =
        dialog(installed_window, "07-update-authorization", "Administrator Authorization");
    ASSERT_TRUE(update_authorization)
        << "no authorization dialog after \"Update System\": " << update_authorization.error();
    EXPECT_FALSE(exists(logs_ + "/apt.log")) << "nothing runs before the password is given";
    ASSERT_NO_FATAL_FAILURE(type_password(installed_window, "08-update-password"));

    // The output streams in while pacman is still held: the operation cannot have finished.
    const ControlQuery output_area{"Output", "", "output"};
    auto streaming = controls(installed_window).box_of(output_area);
    ASSERT_TRUE(streaming) << "no output area while the update runs: " << streaming.error();
    auto running = photograph(
        installed_window, "09-update-running",
        [&](const Screenshot& s) {
            return undimmed(s) && count_pixels(s, *streaming, is_text) > 100;
        },
        Settle::Moving);
    ASSERT_TRUE(running) << "no live output while the update runs: " << running.error();
    EXPECT_FALSE(exists(logs_ + "/pacman.log"));
    std::ofstream(gate_) << "go\n";

    auto update_complete = dialog(installed_window, "10-update-complete", "Update Complete");
    ASSERT_TRUE(update_complete) << "no success dialog after the update: "
                                 << update_complete.error();
    EXPECT_TRUE(shows_logo(update_complete->picture, update_complete->box));
    EXPECT_EQ(update_complete->buttons(), std::vector<std::string>{"Done"});
    const std::string root = "0\n", as_user = std::to_string(user().uid) + "\n";
    EXPECT_EQ(log_of("pacman"), held_pacman_ + "\n-Syu\n--noconfirm\n" + root);
    EXPECT_EQ(log_of("apt"),
              "/usr/local/sbin/apt\nupdate\n" + root + "/usr/local/sbin/apt\nupgrade\n-y\n" + root);
    EXPECT_EQ(log_of("dnf"), "/usr/local/sbin/dnf\nupgrade\n-y\n" + root);
    EXPECT_EQ(log_of("snap"), "/usr/local/sbin/snap\nrefresh\n" + root);
    EXPECT_EQ(log_of("flatpak"), "/usr/local/sbin/flatpak\nupdate\n-y\n" + as_user);

    click(installed_window, {"Done", "Update Complete"});
    auto finished = controls(installed_window).box_of(output_area);
    ASSERT_TRUE(finished) << "the output area is gone after the update: " << finished.error();
    auto output = photograph(installed_window, "11-update-output", [&](const Screenshot& s) {
        return undimmed(s) && count_pixels(s, *finished, is_text) > 300;
    });
    ASSERT_TRUE(output) << "the output area is gone after the update: " << output.error();
    expect_no_copy_of_the_password(installed.pid, "the installed window");

    click(installed_window, {"System Info"});
    auto info = dialog(installed_window, "12-system-info", "System Info");
    ASSERT_TRUE(info) << "no System Info dialog: " << info.error();
    EXPECT_FALSE(shows_logo(info->picture, info->box));
    EXPECT_EQ(info->buttons(), std::vector<std::string>{"Close"});
    // The report's dialog is 450 wide inside, the success dialog 390.
    EXPECT_EQ(info->box.width() - update_complete->box.width(), 60);
    // The text the dialog draws its rows from; a report the window never made is not there.
    for (auto [text, held] : {std::pair{"\nPackage Managers: pacman, flatpak, apt, dnf, snap\n"
                                        "Update Script: Generated",
                                        true},
                              std::pair{"\nUpdate Script: Not generated", false}}) {
        auto found = fixtures::process_memory_holds(installed.pid, text);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(*found, held) << "the installed window's memory and the report: " << text;
    }
    click(installed_window, {"Close", "System Info"});
    auto closed_menu = wait_for(installed_window, undimmed);
    ASSERT_TRUE(closed_menu) << "\"Close\" did not close the System Info dialog: "
                             << closed_menu.error();

    // "Settings": its menu covers the top of the main view.
    click(installed_window, {"Settings"});
    const ControlQuery uninstall_entry{"Uninstall Solvane\u2026", "Settings"};
    auto entry = controls(installed_window).box_of(uninstall_entry);
    ASSERT_TRUE(entry) << "the Settings menu did not open: " << entry.error();
    auto menu = photograph(installed_window, "13-settings-menu",
                           [&](const Screenshot& s) { return changed(s, *closed_menu, *entry); });
    ASSERT_TRUE(menu) << "the Settings menu was not drawn: " << menu.error();
    click(installed_window, uninstall_entry);
    auto confirmation = dialog(installed_window, "14-uninstall-confirmation", "Uninstall Solvane?");
    ASSERT_TRUE(confirmation) << "no uninstall confirmation: " << confirmation.error();
    EXPECT_EQ(confirmation->buttons(), (std::vector<std::string>{"Cancel", "Uninstall"}));
    click(installed_window, {"Uninstall", "Uninstall Solvane?"});
    auto uninstall_authorization =
        dialog(installed_window, "15-uninstall-authorization", "Administrator Authorization");
    ASSERT_TRUE(uninstall_authorization)
        << "no authorization dialog after \"Uninstall\": " << uninstall_authorization.error();
    ASSERT_NO_FATAL_FAILURE(type_password(installed_window, "16-uninstall-password"));

    auto removed_files =
        eventually([] { return !exists(image) && !exists(launcher) && !exists(icon); }, image_stub);
    EXPECT_TRUE(removed_files) << "the installed files are still there: " << removed_files.error();
    auto removed = dialog(installed_window, "17-uninstall-complete", "Message");
    ASSERT_TRUE(removed) << "no message after the removal: " << removed.error();
    EXPECT_EQ(removed->buttons(), std::vector<std::string>{"Close"});
    EXPECT_FALSE(shows_logo(removed->picture, removed->box));

    // Closing the removal's message closes the window; the image ends with the window's status
    // and takes its unpacked tree along.
    click(installed_window, {"Close", "Message"});
    auto image_status = image_stub.wait(patience);
    ASSERT_TRUE(image_status) << "the installed window did not close; " << image_stub.state();
    EXPECT_TRUE(platform::exited_successfully(*image_status)) << image_stub.state();
    EXPECT_TRUE(temp_entries().empty()) << "the image's unpacked tree is left behind";
}

}  // namespace
