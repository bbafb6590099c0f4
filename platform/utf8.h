#pragma once
#include <string>
#include <string_view>

namespace platform {

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Length of the longest prefix of `bytes` that is valid UTF-8 and ends on a character boundary;
// `bytes.size()` when all of it is valid.
size_t valid_utf8_length(std::string_view bytes);

// The character at `i` of `text` and its length in bytes; for bytes that are not valid UTF-8 there,
// U+FFFD and the length of the maximal invalid sequence (the part lossy_utf8 replaces).
char32_t decode_utf8(std::string_view text, size_t i, size_t& length);

// The largest length <= `limit` that does not split a UTF-8 character of `text`.
size_t utf8_floor(std::string_view text, size_t limit);

}  // namespace platform
