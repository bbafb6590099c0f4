/*
 * Decides from file status alone whether an executable is trusted, and finds system programs that
 * pass. The test looks at the file and its immediate parent, not at folders further up, and
 * trusted_system_program applies it to each candidate in turn.
 */
#include "backend/trust.h"

#include <sys/stat.h>

#include "platform/paths.h"

namespace backend {
namespace {

constexpr mode_t group_or_other_write = S_IWGRP | S_IWOTH;
constexpr mode_t any_execute = S_IXUSR | S_IXGRP | S_IXOTH;

bool status_of(const std::string& path, struct stat& status) {
    // A path with an embedded NUL names no file.
    if (path.find('\0') != std::string::npos) return false;
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

bool is_trusted_executable(const std::string& path) {
    auto parent = platform::parent_path(path);
    if (!parent) return false;
    struct stat file, directory;
    if (!status_of(path, file)) return false;
    if (!status_of(*parent, directory)) return false;
    // With equal owners and a 0755 folder, a 0755 file passes, 0775 fails on the group write bit
    // and 0644 for lack of an execute bit.
    return (file.st_mode & group_or_other_write) == 0 && (file.st_mode & any_execute) != 0 &&
           S_ISREG(file.st_mode) && file.st_uid == directory.st_uid &&
           (directory.st_mode & group_or_other_write) == 0;
}

std::optional<std::string> trusted_system_program(const std::string& name) {
    for (const char* directory : {"/usr/bin", "/usr/sbin", "/bin", "/sbin"}) {
        std::string candidate = std::string(directory) + "/" + name;
        auto resolved = platform::canonical_path(candidate);
        // Resolving first means the folder judged is the one that holds the real file, not the
        // link.
        std::string path = resolved ? *resolved : candidate;
        if (is_trusted_executable(path)) return path;
    }
    return std::nullopt;
}

}  // namespace backend
