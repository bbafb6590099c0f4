#pragma once
// Path texts as the OS gives them: byte strings, never normalised unless a function says so.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// An absolute `addition` replaces `base`; otherwise one "/" joins them unless `base` is empty or
// already ends in "/".
std::string join_path(std::string_view base, std::string_view addition);

// The path with its last component removed ("a" -> "", "/a" -> "/", "a/b/" -> "a"); nothing for
// "", "/" and other paths without a last component.
std::optional<std::string> parent_path(std::string_view path);

// The target of /proc/self/exe.
Result<std::string> current_executable();

// The directory of current_executable(), and two levels up from it (not normalised): where the
// programs are installed, and the root of the installation they belong to.
Result<std::string> executable_directory();
Result<std::string> installation_root();

// Every symbolic link resolved, absolute.
Result<std::string> canonical_path(const std::string& path);

// Creates `path` and every missing ancestor with `mode` (less the umask); an existing directory
// is fine.
Status create_directories(const std::string& path, mode_t mode = 0777);

// Removes a file or a whole tree; a missing path is fine.
void remove_tree(const std::string& path);

}  // namespace platform
