#pragma once
// The pieces of the detector line filter, exposed for tests.
#include <optional>
#include <string_view>

#include "backend/detection.h"

namespace backend {

// `text` without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// The last component of `path`, ignoring repeated "/", a trailing "/" and "." components; nothing
// when that is ".." or there is none ("", "/", ".").
std::optional<std::string_view> path_file_name(std::string_view path);

// The kind whose name is exactly `file_name`.
std::optional<ManagerKind> manager_kind_named(std::string_view file_name);

}  // namespace backend
