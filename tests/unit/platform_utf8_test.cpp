#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"
#include "tests/fixtures/reference_utf8.h"

namespace {

TEST(LossyUtf8, ReplacesEachMaximalInvalidSequence) {
    struct Case {
        std::string_view bytes;
        std::string_view text;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},  // a character cut short: one replacement
        {"\xE2\x82"
         "A",
         "\xEF\xBF\xBD"
         "A"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
    };
    for (const auto& c : cases) EXPECT_EQ(platform::lossy_utf8(c.bytes), c.text) << c.bytes;
}

// The decoder checks eight bytes at a time; a sequence is tried at every position relative to a
// word, with ASCII before and after it, against the byte-at-a-time decoder.
void expect_as_reference(std::string_view sequence) {
    std::string bytes;
    for (size_t offset = 0; offset <= 9; ++offset) {
        bytes.assign(offset, 'a');
        bytes += sequence;
        bytes.append(9, 'z');
        const reference_utf8::Decoded reference = reference_utf8::decode(bytes);
        ASSERT_EQ(platform::lossy_utf8(bytes), reference.text) << testing::PrintToString(bytes);
        ASSERT_EQ(platform::valid_utf8_length(bytes), reference.valid_length)
            << testing::PrintToString(bytes);
    }
}

TEST(LossyUtf8, EveryOneAndTwoByteSequenceAsTheReference) {
    for (int first = 0; first < 256; ++first) {
        for (int second = -1; second < 256; ++second) {
            std::string sequence(1, static_cast<char>(first));
            if (second >= 0) sequence += static_cast<char>(second);
            expect_as_reference(sequence);
        }
    }
}

TEST(LossyUtf8, LongerSequencesOfEveryByteClassAsTheReference) {
    // One byte from each range where the decoder's decisions change: ASCII, the continuation
    // ranges that E0, ED, F0 and F4 narrow, leads that are never valid, and every kind of lead.
    const std::vector<unsigned char> classes = {
        0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
        0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::string sequence(4, '\0');
    for (unsigned char a : classes)
        for (unsigned char b : classes)
            for (unsigned char c : classes) {
                sequence.assign({char(a), char(b), char(c)});
                expect_as_reference(sequence);
                for (unsigned char d : classes) {
                    sequence.assign({char(a), char(b), char(c), char(d)});
                    const std::string bytes = "abcdefg" + sequence;
                    const reference_utf8::Decoded reference = reference_utf8::decode(bytes);
                    ASSERT_EQ(platform::lossy_utf8(bytes), reference.text);
                    ASSERT_EQ(platform::valid_utf8_length(bytes), reference.valid_length);
                }
            }
}

TEST(LossyUtf8, LongValidTextIsKeptWholeAndAnErrorFoundWhereverItIs) {
    // Mixed widths so that characters straddle every word boundary.
    std::string valid;
    for (int i = 0; valid.size() < 4096; ++i)
        valid += i % 5 == 0 ? "\xF0\x9F\x93\xA6" : i % 3 == 0 ? "\xE2\x96\x88" : "ab\xC3\xA9";
    EXPECT_EQ(platform::valid_utf8_length(valid), valid.size());
    EXPECT_EQ(platform::lossy_utf8(valid), valid);
    for (size_t at = 0; at < 64; ++at) {
        std::string broken = valid;
        broken.insert(broken.size() - 64 + at, 1, '\xFF');
        const reference_utf8::Decoded reference = reference_utf8::decode(broken);
        ASSERT_EQ(platform::valid_utf8_length(broken), reference.valid_length) << at;
        ASSERT_EQ(platform::lossy_utf8(broken), reference.text) << at;
    }
}

// Decoding character by character and encoding each again gives the lossy text: every valid
// character decodes to itself, every maximal invalid sequence to one U+FFFD.
std::string decoded_again(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        const char32_t c = platform::decode_utf8(text, i, length);
        if (length == 0) return "<no progress>";
        reference_utf8::encode(c, out);
        i += length;
    }
    return out;
}

TEST(DecodeUtf8, CharacterByCharacterIsTheLossyText) {
    for (int first = 0; first < 256; ++first) {
        for (int second = -1; second < 256; ++second) {
            std::string sequence(1, static_cast<char>(first));
            if (second >= 0) sequence += static_cast<char>(second);
            ASSERT_EQ(decoded_again(sequence), platform::lossy_utf8(sequence))
                << testing::PrintToString(sequence);
        }
    }
    for (std::string_view text :
         {"caf\xC3\xA9", "\xE2\x9C\x93 \xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xED\xA0\x80",
          "\xE0\x80\xAF", "\xF0\x9F\x98", "\xF4\x90\x80\x80"})
        EXPECT_EQ(decoded_again(text), platform::lossy_utf8(text)) << testing::PrintToString(text);
    size_t length = 0;
    EXPECT_EQ(platform::decode_utf8("\xF0\x9F\x98\x80", 0, length), U'\U0001F600');
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(platform::decode_utf8("\xC0\xA0", 0, length), U'\uFFFD');  // overlong space
    EXPECT_EQ(length, 1u);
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
