#pragma once
// Paths shown to a person inside a one-line text.
#include <string>
#include <string_view>

namespace platform {

// The path as UTF-8 text on one line: invalid UTF-8 shows as U+FFFD, and control characters
// (C0, DEL and C1) as escapes: \n, \r, \t, else \xHH for C0 and DEL and \u00HH for C1. Any
// other path comes out byte for byte.
std::string displayed_path(std::string_view path);

}  // namespace platform
