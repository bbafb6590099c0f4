#include <gtest/gtest.h>

#include "platform/utf8.h"

namespace {

TEST(LossyUtf8, ReplacesEachMaximalInvalidSequence) {
    struct Case {
        std::string_view bytes;
        std::string_view text;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                 // a character cut short: one replacement
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},     // overlong
    };
    for (const auto& c : cases) EXPECT_EQ(platform::lossy_utf8(c.bytes), c.text) << c.bytes;
}

TEST(Utf8Floor, NeverSplitsACharacter) {
    std::string_view text = "a\xC3\xA9z";  // a, é (2 bytes), z
    EXPECT_EQ(platform::utf8_floor(text, 0), 0u);
    EXPECT_EQ(platform::utf8_floor(text, 1), 1u);
    EXPECT_EQ(platform::utf8_floor(text, 2), 1u);
    EXPECT_EQ(platform::utf8_floor(text, 3), 3u);
    EXPECT_EQ(platform::utf8_floor(text, 99), 4u);
}

}  // namespace
