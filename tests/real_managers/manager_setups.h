#pragma once
// Setting up the real package managers inside a private root (as root), each with version 1 of
// the test package installed and its local repository offering version 2, and reading the version
// back as the manager itself reports it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "tests/fixtures/sandbox.h"
#include "tests/real_managers/managers_cache.h"

namespace real_managers {

// The test package's name in every manager's repository, and the Flatpak application's id.
inline constexpr const char* package = "solvane-probe";
inline constexpr const char* flatpak_app = "org.solvane.Probe";

// Runs `argv` as root with this process's environment; returns its standard output. A failure
// throws with the program's own words.
std::string run_root(const std::vector<std::string>& argv);

// Removes a manager's command from the private root, so that neither detection nor the update
// script finds it (the overlay records a whiteout).
void hide_manager(std::string_view name);

// /etc/pacman.conf with the local repository as its only one, and version 1 installed.
void set_up_pacman(const Managers& managers);
// The flat repository as apt's only source (`repository` overrides its path, for a broken one),
// and version 1 of `packages` installed.
void set_up_apt(const Managers& managers, const std::vector<std::string>& packages,
                std::optional<std::string> repository = std::nullopt);
// A .repo file for the local repository, and version 1 installed through rpm.
void set_up_dnf(const Managers& managers);
// What flatpak's maintainer script does (the system-wide repository), then for `user` a
// --no-gpg-verify remote, the runtime and the application installed at version 1. Needs a system
// bus (SystemBus).
void set_up_flatpak(const Managers& managers, const fixtures::TestUser& user);

// The versions as the managers report them.
std::string pacman_query();                                  // `pacman -Q`: "solvane-probe 2-1"
std::string rpm_query();                                     // `rpm -q`: "solvane-probe-2-1.noarch"
std::string dpkg_version(const std::string& name);           // `dpkg-query -W`'s version: "2"
std::string dpkg_status(const std::string& name);            // `dpkg-query -W`'s status
std::string flatpak_commit(const fixtures::TestUser& user);  // `flatpak info --show-commit`
std::string flatpak_commit_of_version(const Managers& managers, int version);

// A private system bus on /run/dbus/system_bus_socket, as the machine's would be (Flatpak talks to
// it); stopped when the object goes.
class SystemBus {
  public:
    SystemBus();
    ~SystemBus();
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

  private:
    std::optional<platform::Child> daemon_;
};

}  // namespace real_managers
