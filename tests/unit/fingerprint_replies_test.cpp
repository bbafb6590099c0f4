// Reading fprintd's replies as busctl prints them.
#include <gtest/gtest.h>

#include "gui/fingerprint/fingerprint.h"

namespace {

using fingerprint::detail::device_paths;
using fingerprint::detail::has_enrolled_finger;
using Paths = std::vector<std::string>;

// Splitting the reply at its quotes leaves the paths at the odd positions; the type, the count,
// the blanks between paths and the final newline fall at even ones and are dropped.
TEST(DevicePaths, TakesTheQuotedTexts) {
    EXPECT_EQ(
        device_paths(
            "ao 2 \"/net/reactivated/Fprint/Device/0\" \"/net/reactivated/Fprint/Device/1\"\n"),
        (Paths{"/net/reactivated/Fprint/Device/0", "/net/reactivated/Fprint/Device/1"}));
    EXPECT_EQ(device_paths("ao 1 \"/d\"\n"), Paths{"/d"});
}

TEST(DevicePaths, NoQuotesNoDevices) {
    EXPECT_EQ(device_paths("ao 0\n"), Paths{});
    EXPECT_EQ(device_paths(""), Paths{});
}

TEST(DevicePaths, SplitsAtEveryQuote) {
    // An unclosed quote: the rest of the text is the last piece.
    EXPECT_EQ(device_paths("ao 2 \"/a\" \"/b"), (Paths{"/a", "/b"}));
    // Two adjacent quotes still enclose a piece, so an empty path is returned rather than skipped.
    EXPECT_EQ(device_paths("\"\""), Paths{""});
    // The pieces are x, a, b, c, d; positions 1 and 3 are kept, though no type or count precedes
    // them.
    EXPECT_EQ(device_paths("x\"a\"b\"c\"d"), (Paths{"a", "c"}));
}

TEST(DevicePaths, KeepsAtMost16) {
    std::string reply = "ao 20";
    for (int i = 0; i < 20; ++i) reply += " \"/d/" + std::to_string(i) + "\"";
    auto paths = device_paths(reply);
    // Stops the test on a wrong size, since front() and back() are undefined on an empty vector.
    ASSERT_EQ(paths.size(), 16u);
    EXPECT_EQ(paths.front(), "/d/0");
    EXPECT_EQ(paths.back(), "/d/15");
}

TEST(HasEnrolledFinger, CountAboveZero) {
    EXPECT_TRUE(has_enrolled_finger("as 2 \"right-index-finger\" \"left-thumb\"\n"));
    EXPECT_TRUE(has_enrolled_finger("as 1 \"x\""));
    // Leading blanks, a tab as separator and a single plus sign are accepted.
    EXPECT_TRUE(has_enrolled_finger("  as\t+3\n"));
    EXPECT_TRUE(has_enrolled_finger("as 007"));
    // The largest unsigned 64-bit value, 2^64 - 1, still counts.
    EXPECT_TRUE(has_enrolled_finger("as 18446744073709551615"));
}

TEST(HasEnrolledFinger, RejectsEverythingElse) {
    EXPECT_FALSE(has_enrolled_finger("as 0\n"));
    EXPECT_FALSE(has_enrolled_finger("as 000"));
    EXPECT_FALSE(has_enrolled_finger("as"));
    EXPECT_FALSE(has_enrolled_finger(""));
    // The type must be "as"; a count of 2 under another type does not help.
    EXPECT_FALSE(has_enrolled_finger("ao 2 \"/a\" \"/b\""));
    EXPECT_FALSE(has_enrolled_finger("AS 2"));
    EXPECT_FALSE(has_enrolled_finger("as -1"));
    EXPECT_FALSE(has_enrolled_finger("as +"));
    EXPECT_FALSE(has_enrolled_finger("as ++1"));
    // Digits followed by other characters make the whole count invalid, not 1.
    EXPECT_FALSE(has_enrolled_finger("as 1x"));
    EXPECT_FALSE(has_enrolled_finger("as 0x10"));
    EXPECT_FALSE(has_enrolled_finger("as 18446744073709551616"));  // overflows
    EXPECT_FALSE(has_enrolled_finger("\"as\" 2"));
}

}  // namespace
