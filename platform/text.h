#pragma once
// The small text chores every layer shares: lines, Unicode white space, words, the last path
// component and a UTF-8 check. Texts are byte strings; views point into the caller's text.
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// `text` split at "\n", a "\r" right before a "\n" dropped; a last line without "\n" counts, and a
// final "\n" starts no empty line.
std::vector<std::string_view> split_lines(std::string_view text);

// Whether `c` has the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without white space at either end. `text` is UTF-8; an invalid sequence counts as a
// character that is not white space.
std::string_view trim_white_space(std::string_view text);

// The non-empty runs of `text` between white space.
std::vector<std::string_view> split_words(std::string_view text);

// The last component of `path`, ignoring repeated "/", a trailing "/" and "." components; nothing
// when that is ".." or there is none ("", "/", ".").
std::optional<std::string_view> last_path_component(std::string_view path);

// Whether `bytes` is well-formed UTF-8.
bool is_utf8(std::string_view bytes);

}  // namespace platform
