// Lossy UTF-8 decoding against a byte-at-a-time reference decoder (the WHATWG state machine, which
// replaces each maximal invalid subpart by one U+FFFD), and the character-boundary floor.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/utf8.h"

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

void encode(std::uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string reference_lossy(std::string_view bytes) {
    std::string out;
    std::uint32_t code_point = 0;
    int needed = 0, seen = 0;
    unsigned low = 0x80, high = 0xBF;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            if (byte <= 0x7F) {
                out += static_cast<char>(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0) low = 0xA0;
                if (byte == 0xED) high = 0x9F;
                needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) low = 0x90;
                if (byte == 0xF4) high = 0x8F;
                needed = 3;
                code_point = byte & 0x07;
            } else {
                out += replacement;
            }
            continue;
        }
        if (byte < low || byte > high) {
            // The sequence so far is one invalid subpart; this byte starts afresh.
            needed = seen = 0;
            low = 0x80;
            high = 0xBF;
            out += replacement;
            --i;
            continue;
        }
        low = 0x80;
        high = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++seen == needed) {
            encode(code_point, out);
            needed = seen = 0;
        }
    }
    if (needed != 0) out += replacement;
    return out;
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

void check_floor(std::string_view text, size_t limit) {
    const size_t floor = platform::utf8_floor(text, limit);
    const size_t reachable = std::min(limit, text.size());
    FUZZ_CHECK(floor <= reachable);
    // A boundary: the end, the start, or a byte that starts a character.
    FUZZ_CHECK(floor == 0 || floor == text.size() || !is_continuation(text[floor]));
    // The largest one: every position after it up to the limit is inside a character.
    for (size_t k = floor + 1; k <= reachable; ++k)
        FUZZ_CHECK(k < text.size() && is_continuation(text[k]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    const std::string text = platform::lossy_utf8(bytes);
    FUZZ_CHECK(text == reference_lossy(bytes));
    // The output is valid UTF-8: decoding it again changes nothing.
    FUZZ_CHECK(platform::lossy_utf8(text) == text);

    const size_t limits = std::min<size_t>(bytes.size() + 2, 300);
    for (size_t limit = 0; limit < limits; ++limit) check_floor(bytes, limit);
    check_floor(bytes, bytes.size() - bytes.size() / 3);
    check_floor(text, text.size() / 2);
    return 0;
}
