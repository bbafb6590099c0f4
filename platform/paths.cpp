/*
 * Joins and splits path texts without touching the disk, and asks the system to resolve, create
 * and remove paths. The location helpers build on each other: the link target of the running
 * program goes through parent_path to give its directory, and join_path appends two levels up. An
 * error from an earlier step is passed on unchanged.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/os_error.h"

namespace platform {

std::string join_path(std::string_view base, std::string_view addition) {
    if (addition.starts_with('/')) return std::string(addition);
    std::string joined(base);
    if (!joined.empty() && !joined.ends_with('/')) joined += '/';
    joined += addition;
    return joined;
}

std::optional<std::string> parent_path(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    if (path.empty() || path == "/") return std::nullopt;
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    std::string_view directory = path.substr(0, slash);
    while (directory.size() > 1 && directory.ends_with('/')) directory.remove_suffix(1);
    // Nothing is left when the only slash is the leading one, as in "/a"; the parent is then the
    // root, whereas "a" gave an empty text above.
    if (directory.empty()) return std::string("/");
    return std::string(directory);
}

Result<std::string> current_executable() {
    std::string buffer(PATH_MAX, '\0');
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return fail(last_os_error());
    // readlink writes no terminator and returns the length, so the unused rest of the buffer is
    // cut off.
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

Result<std::string> executable_directory() {
    auto executable = current_executable();
    if (!executable) return fail(executable.error());
    auto parent = parent_path(*executable);
    if (!parent) return fail("Cannot locate executable directory");
    return *parent;
}

Result<std::string> installation_root() {
    auto directory = executable_directory();
    if (!directory) return fail(directory.error());
    return join_path(*directory, "../..");
}

Result<std::string> canonical_path(const std::string& path) {
    // With a null buffer realpath allocates the result, which has to be released with free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return fail(last_os_error());
    return std::string(resolved.get());
}

Status create_directories(const std::string& path, mode_t mode) {
    if (path.empty()) return {};
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return {};
        return fail(os_error_text(EEXIST));
    }
    // Ancestors are made first; the recursion ends at an existing directory, or at a relative "a",
    // whose parent is empty.
    if (auto parent = parent_path(path); parent && !parent->empty()) {
        if (auto made = create_directories(*parent, mode); !made) return made;
    }
    // EEXIST is accepted because another process may have made the folder since the stat above.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return fail(last_os_error());
    return {};
}

void remove_tree(const std::string& path) {
    std::error_code ignored;
    // The error_code overload reports a failed removal there instead of throwing filesystem_error.
    std::filesystem::remove_all(path, ignored);
}

}  // namespace platform
