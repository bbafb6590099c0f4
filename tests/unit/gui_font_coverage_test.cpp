// The characters a font file draws, read from its character map, and the ranges shared by two
// lists of ranges.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "gui/text/font_coverage.h"
#include "tests/fixtures/files.h"

namespace {

using gui::CodeRanges;

bool covers(const CodeRanges& ranges, unsigned c) {
    for (size_t i = 0; i + 1 < ranges.size(); i += 2)
        if (ranges[i] <= c && c <= ranges[i + 1]) return true;
    return false;
}

TEST(FontCoverage, RangesAreTheCharactersTheCharacterMapGivesAGlyph) {
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    if (::access(path.c_str(), R_OK) != 0) {
        if (fixtures::in_ci()) FAIL() << "the DejaVu fonts are missing";
        GTEST_SKIP() << "the DejaVu fonts are missing";
    }
    const CodeRanges ranges = gui::covered_code_points(fixtures::read_file(path));
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(ranges.front(), 0x20);  // control characters are never baked
    // Ascending, each range non-empty, with a gap between neighbours (else they would be one).
    for (size_t i = 0; i + 1 < ranges.size(); i += 2) {
        EXPECT_LE(ranges[i], ranges[i + 1]) << i;
        if (i + 2 < ranges.size()) {
            EXPECT_GT(ranges[i + 2], ranges[i + 1] + 1) << i;
        }
    }
    for (unsigned c : {0x41u, 0xE9u, 0x416u, 0x2192u, 0x2502u, 0x2588u, 0x2713u, 0xFFFDu})
        EXPECT_TRUE(covers(ranges, c)) << std::hex << c;
    // Braille, CJK and Hangul are not in this file; U+007F has no glyph.
    for (unsigned c : {0x7Fu, 0x28FFu, 0x4E2Du, 0xAC00u})
        EXPECT_FALSE(covers(ranges, c)) << std::hex << c;
}

TEST(FontCoverage, BytesThatAreNoFontCoverNothing) {
    for (const std::string& bytes :
         {std::string(), std::string("ttcf"), std::string("\0\1\0\0\0\1", 6),
          std::string("\0\1\0\0\xff\xff", 6) + std::string(64, '\0'),
          std::string("not a font file at all, only some text")})
        EXPECT_TRUE(gui::covered_code_points(bytes).empty()) << bytes.size();
}

TEST(FontCoverage, IntersectionKeepsWhatBothListsHold) {
    struct Case {
        CodeRanges a, b, both;
    };
    for (const Case& c : {
             Case{{}, {0x20, 0x7E}, {}},
             {{0x20, 0x7E}, {0x20, 0x7E}, {0x20, 0x7E}},
             {{0x20, 0x40, 0x60, 0x80}, {0x30, 0x70}, {0x30, 0x40, 0x60, 0x70}},
             {{0x20, 0x2F}, {0x30, 0x40}, {}},            // touching, not overlapping
             {{0x20, 0x30}, {0x30, 0x40}, {0x30, 0x30}},  // one shared code point
             {{0x20, 0xFFFF}, {0x41, 0x41, 0xFFFD, 0xFFFD}, {0x41, 0x41, 0xFFFD, 0xFFFD}},
         }) {
        EXPECT_EQ(gui::intersect(c.a, c.b), c.both);
        EXPECT_EQ(gui::intersect(c.b, c.a), c.both);
    }
}

}  // namespace
