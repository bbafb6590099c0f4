#pragma once
// What may run as root. Stricter than the test detection uses: a program that root runs, and every
// folder it is found through, must be beyond the reach of every user but root, now and while it
// runs, so that nobody can swap it or put another program ahead of it.
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace backend {

// A regular file with an execute bit, owned by root and writable by nobody else, whose folders up
// to "/" (as named and with links resolved) are all owned by root and writable by nobody else;
// none of them on a FUSE file system or on one that a user other than root mounted.
// The failure names the program and says why, for a person.
platform::Status check_root_executable(const std::string& path);

// Each name as root's shell finds it along `search_path`: the first match must pass
// check_root_executable, and every folder searched before it (every folder, when nothing matches)
// must be one that only root can change, so nothing can be put ahead of it later. A folder that
// does not exist counts as its nearest existing ancestor, where it could be created.
platform::Status check_root_names(std::span<const std::string_view> names,
                                  std::string_view search_path);

}  // namespace backend
