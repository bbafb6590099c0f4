#pragma once
// White-space handling for the texts the fingerprint check reads (PAM files, busctl replies).
#include <string_view>
#include <vector>

namespace fingerprint::detail {

// True when `bytes` is well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// `text` without white space at either end. White space is every character with the Unicode
// White_Space property; `text` is UTF-8 (an invalid byte counts as not white space).
std::string_view trim(std::string_view text);

// The non-empty runs of `text` between white space.
std::vector<std::string_view> split_words(std::string_view text);

// The last component of `path`, ignoring repeated "/", a trailing "/" and "." components; empty
// when there is none or it is "..".
std::string_view file_name(std::string_view path);

}  // namespace fingerprint::detail
