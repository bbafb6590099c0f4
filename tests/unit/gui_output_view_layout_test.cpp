// The output's line layout: where lines wrap, and that extending the layout piece by piece gives
// the same lines as laying out the whole text at once.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gui/text/fonts.h"
#include "gui/text/output_layout.h"
#include "tests/fixtures/headless_imgui.h"
#include "tests/fixtures/reference_wrap.h"

namespace {

using gui::OutputLayout;
using gui::OutputText;

class OutputLayoutTest : public ::testing::Test {
  protected:
    OutputLayoutTest() {
        metrics = gui::TextMetrics(gui::font(gui::TextStyle::Monospace), 1.0f);
        // The built-in font is monospaced: every character takes the same room.
        cell = metrics.advance('m');
    }

    // The text of each shown line.
    static std::vector<std::string> shown(const OutputLayout& layout, const OutputText& text) {
        std::vector<std::string> result;
        for (const gui::OutputLine& line : layout.lines())
            result.emplace_back(text.view().substr(line.begin, line.end - line.begin));
        return result;
    }

    static std::vector<std::pair<uint32_t, uint32_t>> ranges(const OutputLayout& layout) {
        std::vector<std::pair<uint32_t, uint32_t>> result;
        for (const gui::OutputLine& line : layout.lines())
            result.emplace_back(line.begin, line.end);
        return result;
    }

    gui_test::HeadlessImGui imgui;
    gui::TextMetrics metrics;
    float cell = 0;
};

TEST_F(OutputLayoutTest, LinesBreakAtFeedsAndWrapBetweenWords) {
    struct Case {
        const char* name;
        std::string text;
        float columns;  // the wrap width in characters
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"fits", "Reading package lists... Done", 40, {"Reading package lists... Done"}},
        {"feeds", "one\ntwo\n\nthree", 40, {"one", "two", "", "three"}},
        {"final feed adds no line", "one\ntwo\n", 40, {"one", "two"}},
        {"only a feed", "\n", 40, {""}},
        {"between words, blanks swallowed",
         "Get:1 http://deb  mirror",
         12.5f,
         {"Get:1", "http://deb", "mirror"}},
        {"after punctuation", "alpha,beta", 7.5f, {"alpha,", "beta"}},
        {"long word cut anywhere", "abcdefghij", 4.5f, {"abcd", "efgh", "ij"}},
        {"blanks at the end take no room", "abcd      ", 4.5f, {"abcd      "}},
        {"multi-byte characters count once", "Получено 12 МБ", 9.5f, {"Получено", "12 МБ"}},
        {"carriage returns take no room", "10%\r20%\r30%", 6.5f, {"10%\r20%\r", "30%"}},
        {"narrower than a character", "ab\xC3\xA9", 0.5f, {"a", "b", "\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputLayout layout;
        const OutputText text(c.text);
        layout.update(text, metrics, c.columns * cell);
        EXPECT_EQ(shown(layout, text), c.lines);
    }
}

// Asserts that `line` wraps as the reference wraps it at widths right around where it stops
// fitting, where the shortcut for lines that surely fit and the float sums of the measuring
// differ if either is wrong.
void expect_reference_wrapping(const gui::TextMetrics& metrics, const std::string& line) {
    float whole = 0.0f;
    for (const char* s = line.data(); s < line.data() + line.size();) {
        unsigned c;
        s += gui::TextMetrics::decode(s, line.data() + line.size(), c);
        if (c != '\r') whole += metrics.advance(c);
    }
    const float widest = static_cast<float>(line.size()) * metrics.widest_printable_ascii();
    for (float width : {whole, widest, whole / 2, widest / 3, 0.0f, -1.0f}) {
        for (float near : {std::nextafter(width, -1e9f), width, std::nextafter(width, 1e9f),
                           width * (1 + 1e-6f)}) {
            ASSERT_EQ(gui::wrap_length(metrics, line, near),
                      reference_wrap::wrap_length(metrics, line, near))
                << "\"" << line << "\" at width " << near << ", scale " << metrics.scale();
        }
    }
}

TEST_F(OutputLayoutTest, WrappingMatchesTheCharacterByCharacterReference) {
    // Lines of every kind, in the monospace font and a proportional one, at scales whose widths do
    // and do not add up exactly.
    const std::string alphabet[] = {"a",  "W", "i", " ", ".",      ",",  "\"",  "\t",
                                    "\r", "é", "—", "✓", "\u3000", "界", "\x01"};
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1);
    for (gui::TextStyle style : {gui::TextStyle::Monospace, gui::TextStyle::Body}) {
        for (float scale : {1.0f, 0.83f, 1.37f}) {
            const gui::TextMetrics at_scale(gui::font(style), scale);
            for (int n = 0; n < 400; ++n) {
                // Printable ASCII, as most package-manager output is; ASCII with tabs and
                // carriage returns; anything.
                const size_t kinds[] = {7, 9, std::size(alphabet)};
                std::string line;
                const size_t length = std::uniform_int_distribution<size_t>(0, 120)(random);
                while (line.size() < length) line += alphabet[pick(random) % kinds[n % 3]];
                expect_reference_wrapping(at_scale, line);
            }
            // Words shorter than a line, about as long and longer, after blanks or a tab, and a
            // character that is not ASCII only after long words.
            for (size_t word : {1, 40, 80, 120, 300, 600}) {
                const std::string words = std::string(word, 'a') + " " + std::string(40, 'W') +
                                          "." + std::string(word, 'i') + ", ";
                expect_reference_wrapping(at_scale, words + words);
                expect_reference_wrapping(at_scale, "  " + words + "\t" + words);
                expect_reference_wrapping(at_scale, words + "é" + words);
            }
        }
    }
}

TEST_F(OutputLayoutTest, AppendingPiecesGivesTheLinesOfAFreshLayout) {
    // Realistic output with the awkward spots: a line longer than the width with and without
    // blanks, feeds at every position of a piece, multi-byte text, tabs and carriage returns.
    std::string whole;
    for (int i = 0; i < 25; ++i) {
        whole += "Get:" + std::to_string(i) +
                 " http://deb.debian.org/debian bookworm/main amd64 "
                 "libexample" +
                 std::to_string(i) + " amd64 1.2." + std::to_string(i) + " [" +
                 std::to_string(i * 37 % 900) + " kB]\n";
        if (i % 7 == 0) whole += std::string(150, 'x') + "\n";
        if (i % 9 == 0)
            whole += "Paketlisten werden gelesen… Fertig\tПолучено " + std::to_string(i) + " МБ\n";
        if (i % 11 == 0) whole += "downloading 10%\rdownloading 55%\rdownloading 100%\n\n";
    }
    std::mt19937 random(7);
    for (float columns : {12.0f, 37.5f, 80.0f}) {
        for (size_t piece : {size_t{1}, size_t{13}, size_t{0}}) {  // 0: random sizes
            SCOPED_TRACE(testing::Message() << "columns " << columns << " piece " << piece);
            OutputText text;
            OutputLayout growing;
            size_t at = 0;
            while (at < whole.size()) {
                size_t size = piece ? piece : std::uniform_int_distribution<size_t>(1, 300)(random);
                // Pieces arrive as whole characters.
                size = std::min(size, whole.size() - at);
                while (at + size < whole.size() && (whole[at + size] & 0xC0) == 0x80) ++size;
                text.append(std::string_view(whole).substr(at, size));
                at += size;
                const gui::LayoutChange change = growing.update(text, metrics, columns * cell);
                EXPECT_EQ(change.rebuilt, at == size) << "only the first update lays out afresh";
                OutputLayout fresh;
                fresh.update(text, metrics, columns * cell);
                ASSERT_EQ(ranges(growing), ranges(fresh)) << "after " << at << " bytes";
            }
        }
    }
}

TEST_F(OutputLayoutTest, BlanksAppendedAfterAWrapAreSwallowedLikeTheOnesBefore) {
    // Narrower than a character: every character wraps, and the blanks after the last one were
    // swallowed at the end of the text when the next piece brings more of them.
    const float width = 0.5f * cell;
    OutputText text("ab  ");
    OutputLayout growing;
    growing.update(text, metrics, width);
    text.append("  c");
    growing.update(text, metrics, width);
    OutputLayout fresh;
    fresh.update(text, metrics, width);
    EXPECT_EQ(ranges(growing), ranges(fresh));
    EXPECT_EQ(shown(growing, text), (std::vector<std::string>{"a", "b", "c"}));
}

// Cuts at the front as the window makes them, with appends between, over text whose hard lines
// wrap several times: only the new first line is wrapped again, and the lines are those of a
// layout made from scratch.
TEST_F(OutputLayoutTest, CuttingTheBeginningWrapsOnlyTheNewFirstLineAgain) {
    std::mt19937 random(7);
    std::string words[] = {"Unpacking", "libssl3:amd64",    "(3.0.11-1)", "over",
                           "...",       "\xD0\x9F\xD0\xBE", "  ",         "\r",
                           "100%"};
    auto paragraph = [&] {
        std::string line;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) line += words[random() % std::size(words)] + " ";
        return line + "\n";
    };
    OutputText text;
    while (text.size() < 20000) text.append(paragraph());
    OutputLayout layout;
    layout.update(text, metrics, 23 * cell);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        size_t cut = random() % (text.size() / 4);
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        text.erase(0, cut);
        const size_t appended = round % 3 ? paragraph().size() : 0;
        if (appended) text.append(paragraph());
        const gui::LayoutChange change = layout.update(text, metrics, 23 * cell);
        EXPECT_FALSE(change.rebuilt);
        EXPECT_EQ(change.dropped, cut);
        OutputLayout fresh;
        fresh.update(text, metrics, 23 * cell);
        ASSERT_EQ(ranges(layout), ranges(fresh));
        // The first hard line, and the last one, which an append extends.
        const size_t first_feed = text.view().find('\n');
        const size_t last_feed = text.view().rfind('\n', text.size() - 2);
        EXPECT_LE(change.laid_out, first_feed + 1 + (text.size() - last_feed));
        while (text.size() < 20000) text.append(paragraph());
        layout.update(text, metrics, 23 * cell);
    }
}

TEST_F(OutputLayoutTest, ReplacingTrimmingOrResizingLaysOutAgain) {
    OutputText text("first line\nsecond line\nthird line\n");
    OutputLayout layout;
    layout.update(text, metrics, 40 * cell);

    text.erase(0, 11);  // the cut of an over-long output
    gui::LayoutChange change = layout.update(text, metrics, 40 * cell);
    EXPECT_FALSE(change.rebuilt);
    EXPECT_EQ(change.laid_out, 0u);  // the cut fell where a line began
    EXPECT_FALSE(change.replaced);
    EXPECT_EQ(change.dropped, 11u);
    EXPECT_EQ(shown(layout, text), (std::vector<std::string>{"second line", "third line"}));

    text.erase(0, 3);  // inside a line: that line is wrapped again, the next one is kept
    change = layout.update(text, metrics, 40 * cell);
    EXPECT_FALSE(change.rebuilt);
    EXPECT_EQ(change.laid_out, 9u);
    EXPECT_EQ(shown(layout, text), (std::vector<std::string>{"ond line", "third line"}));

    // A new operation's output that is already longer than the old one.
    text.clear();
    text.append("a different and longer text that replaces the old one\n");
    change = layout.update(text, metrics, 40 * cell);
    EXPECT_TRUE(change.rebuilt);
    EXPECT_TRUE(change.replaced);
    EXPECT_EQ(shown(layout, text), (std::vector<std::string>{"a different and longer text that",
                                                             "replaces the old one"}));

    change = layout.update(text, metrics, 10 * cell);
    EXPECT_TRUE(change.rebuilt);
    EXPECT_EQ(shown(layout, text),
              (std::vector<std::string>{"a", "different", "and longer", "text that", "replaces",
                                        "the old", "one"}));

    change = layout.update(text, metrics, 10 * cell);
    EXPECT_FALSE(change.rebuilt);
    EXPECT_EQ(layout.line_of(0), 0u);
    EXPECT_EQ(layout.line_of(text.size() - 2), 6u);
    EXPECT_EQ(layout.line_of(12), 2u);  // "and" begins the third line
}

}  // namespace
