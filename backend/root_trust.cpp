#include "backend/root_trust.h"

#include <sys/stat.h>

#include <optional>

#include "platform/mounts.h"
#include "platform/paths.h"

namespace backend {
namespace {

constexpr mode_t group_or_other_write = S_IWGRP | S_IWOTH;

// Why the owner and mode a file system reports for `path` may not be what root relies on: FUSE
// file systems report what their daemon says (bindfs shows a user's files as root's), and one
// that a user mounted is that user's to change.
std::optional<std::string> file_system_problem(const std::string& path, const std::string& what) {
    auto mounted = platform::file_system_of(path);
    if (!mounted) return what + " lies on a file system that cannot be told: " + mounted.error();
    if (mounted->type == "fuse" || mounted->type == "fuseblk" || mounted->type.starts_with("fuse."))
        return what + " lies on a FUSE file system (" + mounted->type + " on " +
               mounted->mount_point + "), whose owners and modes its daemon makes up";
    auto user = platform::mount_option(mounted->super_options, "user_id");
    if (user && *user != "0")
        return what + " lies on a file system that user " + *user + " mounted (" + mounted->type +
               " on " + mounted->mount_point + ")";
    return std::nullopt;
}

// Why root could not rely on `status` of `what` at `path` staying as it is, or nothing.
std::optional<std::string> foreign_hands(const struct stat& status, const std::string& path,
                                         const std::string& what) {
    if (status.st_uid != 0)
        return what + " belongs to user " + std::to_string(status.st_uid) + ", not to root";
    if ((status.st_mode & group_or_other_write) != 0)
        return what + " is writable by group or others";
    return file_system_problem(path, what);
}

// The first problem of `directory` (absolute) and of every folder above it, "/" first.
std::optional<std::string> folder_chain_problem(const std::string& directory) {
    std::string prefix;
    size_t position = 0;
    do {
        size_t slash = directory.find('/', position + 1);
        prefix = directory.substr(0, slash == std::string::npos ? directory.size() : slash);
        if (prefix.empty()) prefix = "/";
        position = slash;
        struct stat status;
        if (::stat(prefix.c_str(), &status) != 0) return "the folder " + prefix + " cannot be read";
        if (!S_ISDIR(status.st_mode)) return prefix + " is not a folder";
        if (auto problem = foreign_hands(status, prefix, "the folder " + prefix)) return problem;
    } while (position != std::string::npos);
    return std::nullopt;
}

// The folder chain of `directory` as named and with its links resolved; a missing folder is judged
// by its nearest existing ancestor, the place where it could be made.
std::optional<std::string> folder_problem(std::string directory) {
    struct stat status;
    while (::stat(directory.c_str(), &status) != 0) {
        auto parent = platform::parent_path(directory);
        if (!parent || parent->empty()) return "the folder " + directory + " cannot be read";
        directory = *parent;
    }
    if (auto problem = folder_chain_problem(directory)) return problem;
    auto canonical = platform::canonical_path(directory);
    if (!canonical) return "the folder " + directory + " cannot be resolved";
    return folder_chain_problem(*canonical);
}

std::optional<std::string> executable_problem(const std::string& path) {
    if (!path.starts_with('/') || path.find('\0') != std::string::npos)
        return path + " is not an absolute path";
    auto parent = platform::parent_path(path);
    if (!parent || parent->empty()) return path + " has no folder";
    if (auto problem = folder_problem(*parent)) return problem;
    auto canonical = platform::canonical_path(path);
    if (!canonical) return path + " cannot be resolved";
    struct stat status;
    if (::stat(canonical->c_str(), &status) != 0) return *canonical + " cannot be read";
    if (!S_ISREG(status.st_mode)) return *canonical + " is not a regular file";
    if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
        return *canonical + " is not executable";
    if (auto problem = foreign_hands(status, *canonical, *canonical)) return problem;
    return folder_problem(*platform::parent_path(*canonical));
}

// What root's shell runs for a bare name: the first entry that exists, is no folder and has an
// execute bit (root may run a file that others may not).
bool found_by_search(const std::string& candidate) {
    struct stat status;
    return ::stat(candidate.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) &&
           (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

platform::Status refused(std::string_view program, const std::string& problem) {
    return platform::fail("Refusing to run " + std::string(program) + " as root: " + problem +
                          ". Nothing was run.");
}

}  // namespace

platform::Status check_root_executable(const std::string& path) {
    if (auto problem = executable_problem(path)) return refused(path, *problem);
    return {};
}

platform::Status check_root_names(std::span<const std::string_view> names,
                                  std::string_view search_path) {
    for (std::string_view name : names) {
        std::string_view rest = search_path;
        for (;;) {
            size_t colon = rest.find(':');
            std::string folder(rest.substr(0, colon));
            std::string candidate = platform::join_path(folder, name);
            if (found_by_search(candidate)) {
                if (auto problem = executable_problem(candidate)) return refused(name, *problem);
                break;
            }
            if (auto problem = folder_problem(folder))
                return refused(name, *problem + ", so another " + std::string(name) +
                                         " could be put there and run instead");
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return {};
}

}  // namespace backend
