/*
 * Checks and decodes UTF-8 one character at a time. valid_sequence judges a single character, and
 * the other steps build on its answer: valid_utf8_length chains valid characters, lossy_utf8
 * alternates such runs with U+FFFD, and decode_utf8 extracts the code point. Sharing that
 * judgement keeps them agreed on where an invalid sequence ends.
 */
#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid character at `i`, or 0; `consumed` is how many bytes form the maximal
// invalid prefix to replace when it is not valid.
size_t valid_sequence(std::string_view s, size_t i, size_t& consumed) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    consumed = 1;
    if (lead < 0x80) return 1;
    size_t length;
    // Bounds for the second byte, narrowed below to shut out overlong forms (after E0 and F0),
    // surrogates (after ED) and values above U+10FFFF (after F4). Later bytes get the full range
    // back.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if (i + k >= s.size()) return 0;
        unsigned char next = byte(i + k);
        if (next < low || next > high) return 0;
        low = 0x80;
        high = 0xBF;
        // E2 82 followed by "A" returns 0 with `consumed` 2: both bytes become one U+FFFD and "A"
        // is read afresh.
        consumed = k + 1;
    }
    return length;
}

constexpr std::uint64_t high_bits = 0x8080808080808080u;

}  // namespace

size_t valid_utf8_length(std::string_view bytes) {
    // Package-manager output is nearly all ASCII: eight bytes are checked at once until one of
    // them has its high bit set, and only that character is decoded on its own.
    const char* data = bytes.data();
    const size_t size = bytes.size();
    size_t i = 0;
    while (i < size) {
        while (i + 8 <= size) {
            std::uint64_t word;
            // memcpy because data + i need not be aligned for a 64-bit read.
            std::memcpy(&word, data + i, sizeof word);
            if (word & high_bits) break;
            i += 8;
        }
        while (i < size && static_cast<unsigned char>(data[i]) < 0x80) ++i;
        if (i == size) break;
        size_t consumed;
        const size_t length = valid_sequence(bytes, i, consumed);
        if (length == 0) break;
        i += length;
    }
    return i;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t valid = valid_utf8_length(bytes);
        text.append(bytes.substr(0, valid));
        if (valid == bytes.size()) break;
        size_t consumed;
        // Called for `consumed` alone; `valid` is below the size here, so there is a byte to read.
        valid_sequence(bytes, valid, consumed);
        text.append(replacement);
        bytes.remove_prefix(valid + consumed);
    }
    return text;
}

char32_t decode_utf8(std::string_view text, size_t i, size_t& length) {
    size_t consumed;
    length = valid_sequence(text, i, consumed);
    if (length == 0) {
        length = consumed;
        return 0xFFFD;
    }
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (length == 1) return lead;
    // The shift leaves the lead's payload bits. For E2 82 AC the mask is 0x0F, and c goes 0x2,
    // 0x82, 0x20AC.
    char32_t c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return c;
}

size_t utf8_floor(std::string_view text, size_t limit) {
    // Also keeps text[limit], the first byte left out, within bounds for the loop below.
    if (limit >= text.size()) return text.size();
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
    return limit;
}

}  // namespace platform
