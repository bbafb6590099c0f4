// The shared text chores: lines, Unicode white space, words, the last path component, UTF-8.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace {

// A line feed ends a line instead of separating two, so "a\n" is one line and "\n\n" is two empty
// ones, while empty text has none. A carriage return stays in the line unless a line feed directly
// follows it.
TEST(SplitLines, AtLineFeedsWithACarriageReturnBeforeOneDropped) {
    using Lines = std::vector<std::string_view>;
    struct Case {
        std::string_view text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r", {"a\r"}},  // only before a line feed
        {"a\rb\n", {"a\rb"}},
        {"\n\n", {"", ""}},
        {"\r\n", {""}},
    };
    // Both sides are vectors of views, which compare by characters and not by address.
    for (const auto& c : cases) EXPECT_EQ(platform::split_lines(c.text), c.lines) << c.text;
}

// Some literals are broken into pieces because a hex escape takes in every hex digit after it:
// "\x8A" directly followed by "a" would be read as one longer escape.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    } cases[] = {
        {"/usr/bin/pacman", "/usr/bin/pacman"},
        {"   /usr/bin/pacman   ", "/usr/bin/pacman"},
        {"/usr/bin/pacman\r", "/usr/bin/pacman"},
        {"\t\v\f\r\n /usr/bin/apt \n\r\f\v\t", "/usr/bin/apt"},
        {"\xC2\xA0/usr/bin/apt\xC2\x85", "/usr/bin/apt"},                      // U+00A0, U+0085
        {"\xE3\x80\x80/usr/bin/apt\xE2\x80\xA8\xE2\x80\xA9", "/usr/bin/apt"},  // U+3000, U+2028/9
        {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A"
         "a"
         "\xE2\x80\xAF\xE2\x81\x9F",
         "a"},
        {"/usr/bin/my apt", "/usr/bin/my apt"},  // inner space stays
        {"\xE2\x80\x8B"
         "apt",
         "\xE2\x80\x8B"
         "apt"},                                                     // U+200B is no white space
        {"\xEF\xBF\xBD /usr/bin/apt", "\xEF\xBF\xBD /usr/bin/apt"},  // U+FFFD neither
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::trim_white_space(c.text), c.trimmed) << c.text;
}

// Trailing slashes and "." components are skipped, so "/usr/bin/pacman/." still gives "pacman". A
// final ".." gives no name, as it is not resolved against the components before it, but "..." is
// an ordinary name.
TEST(LastPathComponent, IsTheLastComponentLikeAPath) {
    struct Case {
        std::string_view path;
        std::optional<std::string_view> name;
    } cases[] = {
        {"/usr/bin/pacman", "pacman"},
        {"pacman", "pacman"},
        {"./pacman", "pacman"},
        {"/usr/bin/pacman/", "pacman"},
        {"/usr/bin/pacman//", "pacman"},
        {"//usr//bin//pacman", "pacman"},
        {"/usr/bin/pacman/.", "pacman"},
        {"/usr/bin/./pacman/./.", "pacman"},
        {"/usr/bin/../bin/apt", "apt"},
        {"/usr/bin/pacman:", "pacman:"},
        {"/usr/bin/..", std::nullopt},
        {"..", std::nullopt},
        {"../", std::nullopt},
        {"/", std::nullopt},
        {"//", std::nullopt},
        {".", std::nullopt},
        {"./", std::nullopt},
        {"/.", std::nullopt},
        {"", std::nullopt},
        {"/usr/bin/...", "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::last_path_component(c.path), c.name) << c.path;
}

// A run of white space counts as one separator, and white space at the ends adds no empty words,
// so blank text gives an empty list. The two bytes of a character such as U+00E9 stay together in
// their word.
TEST(Words, SplitsAtUnicodeWhiteSpace) {
    using platform::split_words;
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(split_words("  a  b\tc\n"), (Words{"a", "b", "c"}));
    EXPECT_EQ(split_words("a\xC2\xA0"
                          "b\xE3\x80\x80"
                          "c\xE2\x80\xA8"),
              (Words{"a", "b", "c"}));
    EXPECT_EQ(split_words("caf\xC3\xA9 x"), (Words{"caf\xC3\xA9", "x"}));
    EXPECT_EQ(split_words(""), Words{});
    EXPECT_EQ(split_words(" \t "), Words{});
}

// U+2003 is removed whole, all three of its bytes, while the blank between two words is kept.
TEST(Words, Trim) {
    const auto trim = platform::trim_white_space;
    EXPECT_EQ(trim("  a b \r"), "a b");
    EXPECT_EQ(trim("\xE2\x80\x83x\xE2\x80\x83"), "x");
    EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(trim("   "), "");
}

// The same rules hold for relative paths and for a bare file name, which is returned unchanged.
TEST(Words, FileName) {
    const auto file_name = platform::last_path_component;
    EXPECT_EQ(file_name("pam_fprintd.so"), "pam_fprintd.so");
    EXPECT_EQ(file_name("/usr/lib/security/pam_fprintd.so"), "pam_fprintd.so");
    EXPECT_EQ(file_name("a//b/"), "b");
    EXPECT_EQ(file_name("a/b/."), "b");
    EXPECT_EQ(file_name("a/.."), std::nullopt);
    EXPECT_EQ(file_name("/"), std::nullopt);
    EXPECT_EQ(file_name("."), std::nullopt);
}

// Covers characters of one to four bytes, then one example for each way of being malformed.
TEST(IsUtf8, WellFormedOnly) {
    EXPECT_TRUE(platform::is_utf8(""));
    EXPECT_TRUE(platform::is_utf8("caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(platform::is_utf8("\xC3"));          // cut short
    // The payload bits of C0 A0 give 0x20, a space, which has to be written as the single byte 20.
    EXPECT_FALSE(platform::is_utf8("\xC0\xA0"));      // overlong
    // These three bytes would decode to U+D800.
    EXPECT_FALSE(platform::is_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(platform::is_utf8("\xFF"));
}

}  // namespace
