// Each real package manager upgrades the test package from its local repository when the window's
// operations run the update as a throwaway sudo user with the typed password, and all of them do
// in one run in the update script's order. The versions are those the managers report.
#include <gtest/gtest.h>

#include <string>

#include "tests/real_managers/manager_cases.h"
#include "tests/real_managers/manager_setups.h"
#include "tests/real_managers/private_root.h"
#include "tests/real_managers/real_managers_support.h"

namespace real_managers {
namespace {

// The cache check in the base's SetUp runs for each parameter, so without a cache no case reaches
// its body.
class ManagerUpgrade : public RealManagers, public ::testing::WithParamInterface<ManagerCase> {};

TEST_P(ManagerUpgrade, UpgradesFromItsRepositoryThroughTheOperations) {
    const ManagerCase& manager = GetParam();
    fixtures::isolated([&] {
        enter_private_root(cached().layer, kept_directories());
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        // Hidden only after the root switch, so that the run has just the manager under test to
        // update and the machine keeps the others.
        for (const char* other : all_managers)
            if (std::string(other) != manager.name) hide_manager(other);
        SystemBus bus;
        manager.set_up(cached(), user);
        // The starting version is asserted, since finding version 2 afterwards proves an upgrade
        // only if version 1 was there before.
        ASSERT_EQ(manager.installed(user), manager.reported(cached(), 1));

        // The plain update operation gets empty input; the other operations get the password line
        // for sudo.
        auto run =
            run_operation_as(user, manager.operation,
                             manager.operation == update_operation ? "" : user.password + "\n");
        EXPECT_EQ(run.finished().text, update_completed) << run.output();
        EXPECT_TRUE(appears_before(run.output(), manager.updating_line, "Update complete."))
            << run.output();
        EXPECT_EQ(manager.installed(user), manager.reported(cached(), 2)) << run.output();
    });
}

// The case's name becomes the end of the test's name, as in .../dnf, so names must be unique and
// use only characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(RealManagers, ManagerUpgrade, ::testing::ValuesIn(manager_cases),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(RealManagers, AllManagersUpgradeInOneRunInTheScriptsOrder) {
    fixtures::isolated([&] {
        enter_private_root(cached().layer, kept_directories());
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        hide_manager("snap");
        SystemBus bus;
        // Every manager is set up and checked before the single run, so one typed password has to
        // cover them all.
        for (const auto& manager : manager_cases) {
            manager.set_up(cached(), user);
            ASSERT_EQ(manager.installed(user), manager.reported(cached(), 1)) << manager.name;
        }

        auto run = run_operation_as(user, privileged_update_operation, user.password + "\n");
        const std::string output = run.output();
        EXPECT_EQ(run.finished().text, update_completed) << output;
        // Each manager's line must follow the one before it, starting from the script's opening
        // line. This makes the order of `manager_cases` part of the check: it has to match the
        // order in which the script updates.
        std::string previous = "Starting system update...";
        for (const auto& manager : manager_cases) {
            EXPECT_TRUE(appears_before(output, previous, manager.updating_line))
                << previous << " before " << manager.updating_line << "\n"
                << output;
            previous = manager.updating_line;
            EXPECT_EQ(manager.installed(user), manager.reported(cached(), 2)) << manager.name;
        }
        // After the loop `previous` holds the last manager's line, so the closing line must come
        // after all of them.
        EXPECT_TRUE(appears_before(output, previous, "Update complete.")) << output;
    });
}

}  // namespace
}  // namespace real_managers
