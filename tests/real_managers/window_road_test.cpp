// A user's road with the real managers: a throwaway sudo user opens the installed window under a
// private Xvfb, presses "Update System", types the password into the window, and pacman, apt, dnf
// and Flatpak each upgrade the test package from their local repositories in one run. The
// versions afterwards are those the managers report; the window shows the output and the
// success dialog, keeps no copy of the password, and closes normally. Every step is photographed
// to <build>/test-artifacts/real-managers-road/.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/fixtures/memory_scan.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/user_desktop.h"
#include "tests/real_managers/manager_cases.h"
#include "tests/real_managers/manager_setups.h"
#include "tests/real_managers/private_root.h"
#include "tests/real_managers/real_managers_support.h"

namespace real_managers {
namespace {

using fixtures::Screenshot;

TEST_F(RealManagers, TheInstalledWindowUpdatesEveryManagerWithTheTypedPassword) {
    if (!fixtures::Xvfb::available()) {
        if (fixtures::in_ci()) FAIL() << "Xvfb, xdotool, xprop, xwd or convert is missing";
        GTEST_SKIP() << "Xvfb, xdotool, xprop, xwd or convert is missing";
    }
    fixtures::isolated([&] {
        enter_private_root(cached().layer, kept_directories());
        fixtures::UserDesktop desktop;
        ASSERT_EQ(desktop.start(fixtures::add_sudo_user("ALL=(ALL:ALL) ALL"), "real-managers-road"),
                  "");
        const fixtures::TestUser& user = desktop.user();
        hide_manager("snap");
        SystemBus bus;
        for (const auto& manager : manager_cases) {
            manager.set_up(cached(), user);
            ASSERT_EQ(manager.installed(user), manager.reported(cached(), 1)) << manager.name;
        }

        fixtures::WindowProgram window_program =
            desktop.start_as_user(fixtures::appdir() + "/usr/bin/solvane-gui");
        desktop.watch(window_program);
        const std::string window = desktop.find_window("solvane");
        auto drawn = desktop.photograph(window, "01-window", fixtures::undimmed);
        ASSERT_TRUE(drawn) << "the window was never drawn: " << drawn.error();

        desktop.click(window, {"Update System"});
        auto authorization =
            desktop.dialog(window, "02-authorization", "Administrator Authorization");
        ASSERT_TRUE(authorization) << "no authorization dialog: " << authorization.error();
        ASSERT_NO_FATAL_FAILURE(desktop.type_password(window, "03-password"));

        auto complete = desktop.dialog(window, "04-update-complete", "Update Complete");
        ASSERT_TRUE(complete) << "no success dialog after the update: " << complete.error();
        EXPECT_TRUE(fixtures::shows_logo(complete->picture, complete->box));
        EXPECT_EQ(complete->buttons(), std::vector<std::string>{"Done"});
        for (const auto& manager : manager_cases) {
            EXPECT_EQ(manager.installed(user), manager.reported(cached(), 2)) << manager.name;
            // The output the window keeps holds each manager's part of the run.
            auto shown =
                fixtures::process_memory_holds(window_program.pid(), manager.updating_line);
            ASSERT_TRUE(shown) << shown.error();
            EXPECT_TRUE(*shown) << manager.updating_line << " is not in the window's output";
        }

        desktop.click(window, {"Done", "Update Complete"});
        auto area = desktop.controls(window).box_of({"Output", "", "output"});
        ASSERT_TRUE(area) << "the output area is gone after the update: " << area.error();
        auto output = desktop.photograph(window, "05-output", [&](const Screenshot& s) {
            return fixtures::undimmed(s) &&
                   fixtures::count_pixels(s, *area, fixtures::is_text) > 300;
        });
        ASSERT_TRUE(output) << "the output area is not drawn after the update: " << output.error();
        desktop.expect_no_copy_of_the_password(window_program.pid(), "the window");

        ASSERT_TRUE(desktop.xvfb().request_close(window));
        auto status = window_program.wait(fixtures::window_patience);
        ASSERT_TRUE(status) << "the window did not close; " << window_program.state();
        EXPECT_TRUE(platform::exited_successfully(*status)) << window_program.state();
    });
}

}  // namespace
}  // namespace real_managers
