#include "tests/real_managers/managers_cache.h"

#include <fcntl.h>
#include <sys/file.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/fd.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/sandbox.h"
#include "tests/real_managers/private_root.h"

namespace real_managers {
namespace {

constexpr const char* cache_root = "/var/cache/solvane-tests/real-managers";

std::string script(const std::string& name) {
    return fixtures::source_dir() + "/tests/real_managers/" + name;
}

// Runs a program to its end and returns its standard output without the final line feed;
// throws with its error output unless it exits 0.
std::string checked_output(platform::Command command) {
    command.stdin_mode = platform::Stdio::Null;
    const std::string shown = command.program + (command.args.empty() ? "" : " " + command.args[0]);
    auto result = platform::run_collect(std::move(command));
    if (!result) throw std::runtime_error(shown + ": " + result.error());
    if (!platform::exited_successfully(result->wait_status))
        throw std::runtime_error(shown + ": " + platform::exit_status_text(result->wait_status) +
                                 "\n" + result->standard_error);
    std::string text = result->standard_output;
    while (text.ends_with('\n')) text.pop_back();
    return text;
}

// Repositories are keyed by the script that builds them, inside the layer's directory.
std::string repositories_for(const std::string& layer_directory) {
    const std::string sum = checked_output(
        platform::Command("/usr/bin/sha256sum").arg(script("build-repositories.sh")));
    return layer_directory + "/repositories-" + sum.substr(0, 16);
}

void build_repositories(const std::string& layer, const std::string& target) {
    const std::string staging = target + ".staging";
    std::filesystem::remove_all(staging);
    const int status = fixtures::run_isolated([&] {
        enter_private_root(layer, kept_directories());
        checked_output(
            platform::Command("/bin/bash").arg(script("build-repositories.sh")).arg(staging));
    });
    if (!platform::exited_successfully(status))
        throw std::runtime_error("build-repositories.sh in a private root: " +
                                 platform::exit_status_text(status));
    std::filesystem::rename(staging, target);
}

Managers make_or_find() {
    std::filesystem::create_directories(cache_root);
    // The test users read the repositories below, whatever the umask.
    for (const char* directory : {"/var/cache/solvane-tests", cache_root})
        std::filesystem::permissions(directory, std::filesystem::perms(0755));
    const std::string lock_path = std::string(cache_root) + "/lock";
    platform::Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0)
        throw std::runtime_error("lock " + lock_path + ": " + platform::last_os_error());

    const std::string directory = checked_output(
        platform::Command("/bin/bash").arg(script("prepare-layer.sh")).arg(cache_root));
    Managers managers{directory + "/layer", repositories_for(directory)};
    if (!fixtures::exists(managers.repositories)) {
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            if (entry.path().filename().string().starts_with("repositories-"))
                std::filesystem::remove_all(entry.path());
        build_repositories(managers.layer, managers.repositories);
    }
    return managers;
}

}  // namespace

const Managers& managers() {
    static const Managers made = make_or_find();
    return made;
}

std::vector<std::string> kept_directories() {
    return {fixtures::source_dir(), SOLVANE_BINARY_DIR, cache_root};
}

}  // namespace real_managers
