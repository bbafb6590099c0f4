/*
 * Splits and trims text by Unicode white space and picks the last component of a path, without
 * copying: the views returned point into the caller's text, which must outlive them. Trimming and
 * splitting step through the bytes one decoded character at a time and advance by the length the
 * decoder reports. That length is at least 1, so the loops end on damaged input too.
 */
#include "gui/fingerprint/words.h"

#include <cstdint>

#include "platform/utf8.h"

namespace fingerprint::detail {
namespace {

bool is_white_space(std::uint32_t c) {
    // These are code points, not bytes: U+00A0 arrives as C2 A0 and must be decoded first. U+FFFD,
    // the decoder's answer for a damaged byte, is not among them, so such a byte stays part of a
    // word.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The character starting at `i` and its length in bytes. Only ever used on texts that are valid
// UTF-8 or where a stray byte may be taken as a non-space character of length 1.
std::uint32_t decode(std::string_view s, size_t i, size_t& length) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    size_t needed = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead < 0x80 || lead < 0xC0 || i + needed > s.size()) {
        length = 1;
        return lead < 0x80 ? lead : 0xFFFD;
    }
    std::uint32_t c = needed == 2 ? (lead & 0x1F) : needed == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (size_t k = 1; k < needed; ++k) {
        // Only the lead byte is consumed on a broken sequence, so in C3 20 the space after the
        // stray C3 is still seen.
        if ((byte(i + k) & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    length = needed;
    return c;
}

// Length of the white-space character that ends at `end` (exclusive), or 0.
size_t white_space_before(std::string_view s, size_t end) {
    // Steps back over continuation bytes to a lead byte, at most four bytes, the longest UTF-8
    // sequence. `end` must be above 0. For 61 E3 80 80 and end 4 it stops at 1, where U+3000
    // decodes with length 3.
    size_t start = end;
    for (int back = 0; back < 4 && start > 0; ++back) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
    }
    size_t length;
    std::uint32_t c = decode(s, start, length);
    // The character must end exactly at `end`; a stray continuation byte after a complete
    // character fails this test.
    return start + length == end && is_white_space(c) ? length : 0;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
    // The lossy conversion changes exactly the texts that hold an invalid sequence.
    return platform::lossy_utf8(bytes) == bytes;
}

std::string_view trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t length;
        if (!is_white_space(decode(text, begin, length))) break;
        begin += length;
    }
    // For a text of white space alone, begin already equals the size and the result is empty.
    size_t end = text.size();
    while (end > begin) {
        size_t length = white_space_before(text, end);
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
        bool space = is_white_space(decode(text, i, length));
        // A word is stored at the space that ends it; one that runs to the end of the text is
        // stored after the loop.
        if (space && in_word) words.push_back(text.substr(word_start, i - word_start));
        if (!space && !in_word) word_start = i;
        in_word = !space;
        i += length;
    }
    if (in_word) words.push_back(text.substr(word_start));
    return words;
}

std::string_view file_name(std::string_view path) {
    std::string_view last;
    size_t i = 0;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view component = path.substr(i, slash - i);
        if (!component.empty() && component != ".") last = component;
        i = slash + 1;
    }
    // "/usr/lib/./" gives "lib", while "a/.." gives nothing, because ".." names no file by itself.
    return last == ".." ? std::string_view() : last;
}

}  // namespace fingerprint::detail
