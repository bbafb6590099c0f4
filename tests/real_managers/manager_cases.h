#pragma once
// The real managers the update drives, each with its set-up, the script's line for it, and its
// version of the test package as the manager itself reports it.
#include <functional>
#include <ostream>
#include <string>

#include "tests/fixtures/sandbox.h"
#include "tests/real_managers/managers_cache.h"

namespace real_managers {

struct ManagerCase {
    const char* name;           // the command
    const char* updating_line;  // what the update script prints before running it
    int operation;              // Flatpak alone needs no password: Update runs it at once
    std::function<void(const Managers&, const fixtures::TestUser&)> set_up;
    std::function<std::string(const fixtures::TestUser&)> installed;
    std::function<std::string(const Managers&, int version)> reported;
};

// In the update script's order. snapd's daemon cannot run here, so snap takes part only in the
// failure modes.
extern const ManagerCase manager_cases[4];

// Every manager the script knows, snap included.
inline constexpr const char* all_managers[] = {"pacman", "apt", "dnf", "snap", "flatpak"};

// Names the case in test names and messages, instead of its bytes.
inline void PrintTo(const ManagerCase& manager, std::ostream* out) { *out << manager.name; }

}  // namespace real_managers
