#pragma once
#include <string>
#include <string_view>

namespace platform {

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The largest length <= `limit` that does not split a UTF-8 character of `text`.
size_t utf8_floor(std::string_view text, size_t limit);

}  // namespace platform
