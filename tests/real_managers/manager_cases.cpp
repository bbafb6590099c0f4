/*
 * Ties four package managers to callbacks that install version 1, read back what is installed, and
 * build the text expected for a given version. The last two must agree in format down to the
 * release suffix, or equal versions would look different.
 */
#include "tests/real_managers/manager_cases.h"

#include "tests/integration/operations_support.h"
#include "tests/real_managers/manager_setups.h"

namespace real_managers {

using operations_support::privileged_update_operation;
using operations_support::update_operation;

// For version 2, pacman's expected text is "solvane-probe 2-1", apt's "2" and dnf's
// "solvane-probe-2-1.noarch"; Flatpak's is a commit looked up in the repository's files. Flatpak's
// callbacks alone use the user, because it installs per user.
const ManagerCase manager_cases[4] = {
    {"pacman", "Updating pacman packages...", privileged_update_operation,
     [](const Managers& m, const fixtures::TestUser&) { set_up_pacman(m); },
     [](const fixtures::TestUser&) { return pacman_query(); },
     [](const Managers&, int v) { return "solvane-probe " + std::to_string(v) + "-1"; }},
    {"apt", "Updating apt packages...", privileged_update_operation,
     [](const Managers& m, const fixtures::TestUser&) { set_up_apt(m, {package}); },
     [](const fixtures::TestUser&) { return dpkg_version(package); },
     [](const Managers&, int v) { return std::to_string(v); }},
    {"dnf", "Updating dnf packages...", privileged_update_operation,
     [](const Managers& m, const fixtures::TestUser&) { set_up_dnf(m); },
     [](const fixtures::TestUser&) { return rpm_query(); },
     [](const Managers&, int v) { return "solvane-probe-" + std::to_string(v) + "-1.noarch"; }},
    {"flatpak", "Updating Flatpak packages...", update_operation,
     [](const Managers& m, const fixtures::TestUser& user) { set_up_flatpak(m, user); },
     [](const fixtures::TestUser& user) { return flatpak_commit(user); },
     [](const Managers& m, int v) { return flatpak_commit_of_version(m, v); }},
};

}  // namespace real_managers
