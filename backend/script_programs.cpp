/*
 * Searches script_search_path for programs by name and judges what the search finds.
 * script_program does the lookup for both other functions: one puts each first match through the
 * trust test, the other only asks whether a match exists. The file system is read afresh on every
 * call, so an answer holds only for that moment.
 */
#include "backend/script_programs.h"

#include <sys/stat.h>

#include "backend/trust.h"
#include "platform/paths.h"

namespace backend {
namespace {

constexpr std::string_view names_looked_up[] = {"pacman",  "apt",  "dnf", "snap",
                                                "flatpak", "sudo", "bash"};

bool runnable_file(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) &&
           (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace

std::optional<std::string> script_program(std::string_view name) {
    std::string_view rest = script_search_path;
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string candidate = platform::join_path(rest.substr(0, colon), name);
        // The first runnable match ends the search even if it is untrusted; a trusted copy in a
        // later folder does not count.
        if (runnable_file(candidate)) return candidate;
        // The last entry has no colon, so substr took all of rest and nothing is left to search.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

platform::Status check_script_programs() {
    for (std::string_view name : names_looked_up) {
        auto found = script_program(name);
        // A program that is not installed is no failure.
        if (!found) continue;
        auto canonical = platform::canonical_path(*found);
        // A match whose canonical path cannot be resolved is refused like an untrusted one.
        if (canonical && is_trusted_executable(*canonical)) continue;
        return platform::fail("The update script would run the untrusted program " + *found +
                              " (it must belong to the owner of its folder, and neither may be "
                              "writable by group or others). Nothing was run.");
    }
    return {};
}

bool script_finds_privileged_manager() {
    for (std::string_view name : privileged_manager_names)
        if (script_program(name)) return true;
    return false;
}

}  // namespace backend
