/*
 * Prepares, once per process, a Debian layer holding the package managers and the repositories
 * they install from, and keeps both on disk for later runs. A lock on the cache covers the whole
 * search and build. Repositories are built inside a private root on that layer, so the layer must
 * exist first.
 */
#include "tests/real_managers/managers_cache.h"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/fd.h"
#include "platform/process.h"
#include "tests/fixtures/debian_layer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/sandbox.h"
#include "tests/real_managers/private_root.h"

namespace real_managers {
namespace {

constexpr const char* cache_root = "/var/cache/solvane-tests/real-managers";
const std::vector<std::string> packages = {"pacman-package-manager",
                                           "makepkg",
                                           "libarchive-tools",
                                           "dnf",
                                           "createrepo-c",
                                           "rpm",
                                           "flatpak",
                                           "ostree",
                                           "snapd",
                                           "dpkg-dev"};

std::string script(const std::string& name) {
    return fixtures::source_dir() + "/tests/real_managers/" + name;
}

// Repositories are keyed by the script that builds them, inside the layer's directory.
std::string repositories_for(const std::string& layer_directory) {
    // The first 16 hex digits of the script's checksum name the directory, so an edited script
    // leads to a new build.
    const std::string sum = fixtures::checked_output(
        platform::Command("/usr/bin/sha256sum").arg(script("build-repositories.sh")));
    return layer_directory + "/repositories-" + sum.substr(0, 16);
}

void build_repositories(const std::string& layer, const std::string& target) {
    // Built under another name and renamed at the end: an interrupted build never appears at
    // `target`, and its remains are removed by the next attempt.
    const std::string staging = target + ".staging";
    std::filesystem::remove_all(staging);
    // The root changes only inside the isolated run. `staging` lies under the cache, one of the
    // kept directories, so the result is still there for the rename.
    const int status = fixtures::run_isolated([&] {
        enter_private_root(layer, kept_directories());
        fixtures::checked_output(
            platform::Command("/bin/bash").arg(script("build-repositories.sh")).arg(staging));
    });
    if (!platform::exited_successfully(status))
        throw std::runtime_error("build-repositories.sh in a private root: " +
                                 platform::exit_status_text(status));
    std::filesystem::rename(staging, target);
}

Managers make_or_find() {
    // Held until return, so a second process waits and then finds the finished repositories.
    const platform::Fd lock = fixtures::lock_cache(cache_root);
    const std::string directory =
        fixtures::debian_layer(cache_root, fixtures::LayerContents::WithDependencies, packages);
    Managers managers{directory + "/layer", repositories_for(directory)};
    if (!fixtures::exists(managers.repositories)) {
        // Repositories from earlier scripts, and leftover staging directories, share this prefix
        // and are dropped before the build.
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            if (entry.path().filename().string().starts_with("repositories-"))
                std::filesystem::remove_all(entry.path());
        build_repositories(managers.layer, managers.repositories);
    }
    return managers;
}

}  // namespace

const Managers& managers() {
    // If the build throws, the static stays uninitialised and the next call tries again.
    static const Managers made = make_or_find();
    return made;
}

std::vector<std::string> kept_directories() {
    // The build script is read from the source tree and its output goes to the cache, so both must
    // stay reachable in the private root.
    return {fixtures::source_dir(), SOLVANE_BINARY_DIR, cache_root};
}

}  // namespace real_managers
