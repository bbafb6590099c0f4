// An apt upgrade whose new version ships a conffile that the user changed. Run without a terminal,
// dpkg must not ask: the user's file stays, the new one is put beside it as .dpkg-dist, and the
// package ends configured at the new version.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/files.h"
#include "tests/real_managers/manager_setups.h"
#include "tests/real_managers/private_root.h"
#include "tests/real_managers/real_managers_support.h"

namespace real_managers {
namespace {

TEST_F(RealManagers, AptKeepsAChangedConffileAndPutsTheNewOneBeside) {
    fixtures::isolated([&] {
        enter_private_root(cached().layer, kept_directories());
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        for (const char* other : {"pacman", "dnf", "snap", "flatpak"}) hide_manager(other);
        const std::string conf_package = "solvane-probe-conf";
        set_up_apt(cached(), {conf_package});
        const std::string conffile = "/etc/solvane-probe.conf";
        const std::string changed = "setting = changed by the user\n";
        operations_support::write_file(conffile, changed);

        auto run = run_operation_as(user, privileged_update_operation, user.password + "\n");
        EXPECT_EQ(run.finished().text, update_completed) << run.output();
        EXPECT_EQ(dpkg_status(conf_package), "install ok installed") << run.output();
        EXPECT_EQ(dpkg_version(conf_package), "2");
        EXPECT_EQ(fixtures::read_file(conffile), changed);
        EXPECT_EQ(fixtures::read_file(conffile + ".dpkg-dist"),
                  "setting = shipped with version 2\n");
    });
}

}  // namespace
}  // namespace real_managers
