#pragma once
// The real package managers and their repositories, made once per machine and kept under
// /var/cache/solvane-tests/real-managers: prepare-layer.sh unpacks Debian's packages of the
// managers into a layer, and build-repositories.sh, run inside a private root with that layer,
// builds each manager's local repository with the manager's own tools. Both are keyed (by the
// package versions and by the scripts themselves), so a warm cache costs a lock and a look.
#include <string>
#include <vector>

namespace real_managers {

struct Managers {
    std::string layer;         // the directory laid over the machine's root
    std::string repositories;  // what build-repositories.sh made; see its header for the layout
};

// Made or found under the cache's lock, once per process. Throws std::runtime_error with what
// went wrong (for example no way to fetch Debian's packages).
const Managers& managers();

// What a private root for these tests keeps of the machine: the source and build trees and the
// cache.
std::vector<std::string> kept_directories();

}  // namespace real_managers
