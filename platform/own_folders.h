#pragma once
// Folders that only the user may change. A file written into a folder that another user controls
// can be moved, read or swapped by that user, and a symbolic link another user made can lead the
// file into any folder the user can write, such as ~/.ssh.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// Creates `top` and every missing ancestor, then each folder of the relative path `below` inside
// it, with mode 0777 less the umask. `top` and each folder below it must be a directory owned by
// the calling user (getuid()); a symbolic link anywhere on the way is followed only when the user
// or root owns it. The error text names the folder refused and why, or is the system's text.
Status create_own_folders(const std::string& top, std::string_view below);

}  // namespace platform
