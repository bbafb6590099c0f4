/*
 * Checks on a table of paths that displayed_path turns control characters into visible escapes and
 * invalid UTF-8 into U+FFFD, while printable text, quotes and backslashes pass unchanged.
 */
#include <gtest/gtest.h>

#include "platform/display_text.h"

namespace {

TEST(DisplayedPath, ControlCharactersAreEscapedAndInvalidBytesReplaced) {
    struct Case {
        // A view and not a C string, because the last path contains a NUL byte and would otherwise
        // end at "nul"; its length of 5 is given explicitly.
        std::string_view path;
        std::string_view shown;
    } cases[] = {
        {"/home/ana/caf\xC3\xA9 \\ \"x\".sh", "/home/ana/caf\xC3\xA9 \\ \"x\".sh"},  // unchanged
        {"a\nb", "a\\nb"},
        {"a\r\tb", "a\\r\\tb"},
        {"\x1B[31m\x7F", "\\x1B[31m\\x7F"},
        {"d\xFF", "d\xEF\xBF\xBD"},
        {"c1 \xC2\x85 nel, \xC2\xA0 nbsp", "c1 \\u0085 nel, \xC2\xA0 nbsp"},
        {std::string_view("nul\0x", 5), "nul\\x00x"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::displayed_path(c.path), c.shown) << c.path;
}

}  // namespace
