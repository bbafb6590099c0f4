// The busctl reply parsers, on replies as bus_call hands them over (invalid UTF-8 replaced):
// device paths against a plain split at double quotes, the enrolled-finger test against the
// standard library's number parsing.
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gui/fingerprint/fingerprint.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace {

// The second, fourth, ... piece of the reply split at every '"', at most 16; an unclosed last
// quote still opens a piece.
std::vector<std::string> quoted_pieces(std::string_view reply) {
    std::vector<std::string> pieces, quoted;
    size_t start = 0;
    for (;;) {
        const size_t quote = reply.find('"', start);
        pieces.emplace_back(
            reply.substr(start, quote == std::string_view::npos ? quote : quote - start));
        if (quote == std::string_view::npos) break;
        start = quote + 1;
    }
    for (size_t i = 1; i < pieces.size() && quoted.size() < 16; i += 2) quoted.push_back(pieces[i]);
    return quoted;
}

bool reference_has_finger(std::string_view reply) {
    const auto words = platform::split_words(reply);
    if (words.size() < 2 || words[0] != "as") return false;
    std::string_view count = words[1];
    if (count.starts_with('+')) count.remove_prefix(1);
    if (count.empty() || count[0] < '0' || count[0] > '9') return false;  // from_chars takes '-'
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), value);
    return error == std::errc() && end == count.data() + count.size() && value > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string reply = platform::lossy_utf8(fuzz::as_text(data, size));
    FUZZ_CHECK(fingerprint::detail::device_paths(reply) == quoted_pieces(reply));
    FUZZ_CHECK(fingerprint::detail::has_enrolled_finger(reply) == reference_has_finger(reply));
    return 0;
}
