// Lossy UTF-8 decoding and the valid prefix against the byte-at-a-time reference decoder, and the
// character-boundary floor.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/utf8.h"
#include "tests/fixtures/reference_utf8.h"

namespace {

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
    const reference_utf8::Decoded reference = reference_utf8::decode(bytes);
    FUZZ_CHECK(text == reference.text);
    FUZZ_CHECK(platform::valid_utf8_length(bytes) == reference.valid_length);
    // The output is valid UTF-8: decoding it again changes nothing.
    FUZZ_CHECK(platform::lossy_utf8(text) == text);

    const size_t limits = std::min<size_t>(bytes.size() + 2, 300);
    for (size_t limit = 0; limit < limits; ++limit) check_floor(bytes, limit);
    check_floor(bytes, bytes.size() - bytes.size() / 3);
    check_floor(text, text.size() / 2);
    return 0;
}
