#pragma once
// Which executables the programs are willing to start by name.
#include <optional>
#include <string>

namespace backend {

// Regular, executable, not group/other-writable, same owner as its parent directory, which is not
// group/other-writable either. A link is judged by its target's status and its own directory.
bool is_trusted_executable(const std::string& path);

// The first trusted `name` in /usr/bin, /usr/sbin, /bin, /sbin, canonical.
std::optional<std::string> trusted_system_program(const std::string& name);

}  // namespace backend
