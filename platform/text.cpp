/*
 * Cuts byte strings into lines, words, trimmed text and path components without copying: the
 * pieces are views, so the caller's bytes must outlive them. Lines and paths are split at single
 * ASCII bytes, which never occur inside a multi-byte UTF-8 character. Trimming and word splitting
 * decode one character at a time, and decode_utf8 reports a length of at least 1 even for invalid
 * bytes, so their loops move on.
 */
#include "platform/text.h"

#include "platform/utf8.h"

namespace platform {
namespace {

// Length of the white-space character that ends at `end` (exclusive), or 0.
size_t white_space_before(std::string_view s, size_t end) {
    // Needs `end` > 0. Looks at up to four bytes, the longest UTF-8 character, for one that is not
    // a continuation byte. For "a\xC2\xA0" with end 3 it stops at 1, decodes U+00A0 with length 2,
    // and 1 + 2 == 3 confirms that the character ends here.
    size_t start = end;
    for (int back = 0; back < 4 && start > 0; ++back) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
    }
    size_t length;
    const char32_t c = decode_utf8(s, start, length);
    return start + length == end && is_white_space(c) ? length : 0;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a "\n" after it, a final "\r" stays part of the line.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t length;
        if (!is_white_space(decode_utf8(text, begin, length))) break;
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        const size_t length = white_space_before(text, end);
        if (length == 0) break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0, word_start = 0;
    bool in_word = false;
    while (i < text.size()) {
        size_t length;
        const bool space = is_white_space(decode_utf8(text, i, length));
        if (space && in_word) words.push_back(text.substr(word_start, i - word_start));
        if (!space && !in_word) word_start = i;
        in_word = !space;
        i += length;
    }
    // A word that runs to the end of the text has no white space after it to close it in the loop.
    if (in_word) words.push_back(text.substr(word_start));
    return words;
}

std::optional<std::string_view> last_path_component(std::string_view path) {
    // A leading "." would be the current directory, which has no name either, so dropping every
    // "." component is the same.
    std::optional<std::string_view> last;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        if (!component.empty() && component != ".") last = component;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    // Only the final component decides: "../a" gives "a", while "a/.." gives nothing.
    if (!last || *last == "..") return std::nullopt;
    return last;
}

bool is_utf8(std::string_view bytes) {
    // The lossy conversion changes exactly the texts that hold an invalid sequence.
    return lossy_utf8(bytes) == bytes;
}

}  // namespace platform
