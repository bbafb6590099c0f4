// Set-ups that stop an update: a manager that is installed but not set up, or whose repository
// fails. Each must end the operation as a failure with the manager's own words in the output, and
// the update script (set -e) must stop at that manager: the next one never starts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/real_managers/manager_setups.h"
#include "tests/real_managers/private_root.h"
#include "tests/real_managers/real_managers_support.h"

namespace real_managers {
namespace {

struct FailureCase {
    const char* name;
    std::vector<const char*> hidden;
    std::function<void(const Managers&)> set_up;
    const char* updating_line;  // the failing manager's own line in the update script
    const char* words;          // what the manager says
    int status;                 // its exit status, which the script ends with
    const char* next_line;      // the line of the manager that would come next
};

const FailureCase failure_cases[] = {
    {"pacman with Debian's default pacman.conf",
     {},
     // Apt is set up so that, were pacman's failure ignored, apt would run without the network.
     [](const Managers& m) { set_up_apt(m, {package}); },
     "Updating pacman packages...",
     "error: no usable package repositories configured.",
     1,
     "Updating apt packages..."},
    {"apt whose repository fails",
     {"pacman"},
     [](const Managers& m) { set_up_apt(m, {}, "/nonexistent/solvane-repository"); },
     "Updating apt packages...",
     "E: Failed to fetch file:/nonexistent/solvane-repository",
     100,
     "Updating dnf packages..."},
    {"dnf without a repository",
     {"pacman", "apt"},
     [](const Managers&) {},
     "Updating dnf packages...",
     "Error: There are no enabled repositories",
     1,
     "Updating Snap packages..."},
    {"snap without a running snapd",
     {"pacman", "apt", "dnf"},
     [](const Managers&) {},
     "Updating Snap packages...",
     "error: cannot communicate with server",
     1,
     "Updating Flatpak packages..."},
};

TEST_F(RealManagers, AManagerThatIsNotSetUpStopsTheUpdateWithItsOwnWords) {
    for (const auto& failure : failure_cases) {
        SCOPED_TRACE(failure.name);
        fixtures::isolated([&] {
            enter_private_root(cached().layer, kept_directories());
            auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
            for (const char* name : failure.hidden) hide_manager(name);
            failure.set_up(cached());

            auto run = run_operation_as(user, privileged_update_operation, user.password + "\n");
            const std::string output = run.output();
            EXPECT_FALSE(run.finished().success) << output;
            EXPECT_EQ(run.finished().text,
                      "Process failed (exit status: " + std::to_string(failure.status) +
                          "). Check the output above.")
                << output;
            EXPECT_TRUE(appears_before(output, failure.updating_line, failure.words)) << output;
            EXPECT_EQ(output.find(failure.next_line), std::string::npos) << output;
            EXPECT_EQ(output.find("Update complete."), std::string::npos) << output;
        });
    }
}

}  // namespace
}  // namespace real_managers
