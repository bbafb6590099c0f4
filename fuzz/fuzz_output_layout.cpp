// The output layout under random appends, widths, fonts and cuts at the front: after every step the
// layout kept up to date incrementally must equal one built from scratch on the same text, and its
// lines must cover the text in order, each within the width unless it holds a single character.
#include <fuzzer/FuzzedDataProvider.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "gui/text/output_layout.h"
#include "gui/text/output_text.h"
#include "platform/utf8.h"
#include "tests/fixtures/reference_wrap.h"

namespace {

// Two made-up fonts whose glyph widths vary from character to character, some of them zero, up
// to U+3000 (the widest blank); every other character takes the fallback width.
ImFont& font(int which) {
    static std::array<ImFont, 2> fonts = [] {
        std::array<ImFont, 2> made;
        for (int f = 0; f < 2; ++f) {
            made[f].IndexAdvanceX.resize(0x3001);
            for (int c = 0; c <= 0x3000; ++c) {
                const std::uint32_t mixed = static_cast<std::uint32_t>(c) * 2654435761u >> (9 + f);
                made[f].IndexAdvanceX[c] = static_cast<float>(mixed % 13) * (f ? 1.5f : 1.0f);
            }
            made[f].FallbackAdvanceX = f ? 11.0f : 7.0f;
        }
        return made;
    }();
    return fonts[which];
}

// Blanks at the end of a line take no room, and neither does a carriage return anywhere.
std::string_view without_trailing_blanks(std::string_view line) {
    for (;;) {
        if (line.ends_with(' ') || line.ends_with('\t') || line.ends_with('\r'))
            line.remove_suffix(1);
        else if (line.ends_with("\xE3\x80\x80"))  // U+3000 ideographic space
            line.remove_suffix(3);
        else
            return line;
    }
}

void check_same(std::span<const gui::OutputLine> kept, std::span<const gui::OutputLine> fresh) {
    FUZZ_CHECK(kept.size() == fresh.size());
    for (size_t i = 0; i < kept.size(); ++i)
        FUZZ_CHECK(kept[i].begin == fresh[i].begin && kept[i].end == fresh[i].end);
}

void check_lines(const gui::OutputLayout& layout, std::string_view text,
                 const gui::TextMetrics& metrics, float wrap_width) {
    const auto lines = layout.lines();
    FUZZ_CHECK(!lines.empty());
    FUZZ_CHECK(lines.front().begin == 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        const gui::OutputLine line = lines[i];
        FUZZ_CHECK(line.begin <= line.end && line.end <= text.size());
        if (i + 1 < lines.size()) FUZZ_CHECK(lines[i + 1].begin > line.begin);
        if (i + 1 < lines.size()) FUZZ_CHECK(lines[i + 1].begin >= line.end);
        if (line.end > line.begin) FUZZ_CHECK(layout.line_of(line.begin) == i);
        const std::string_view shown = text.substr(line.begin, line.end - line.begin);
        FUZZ_CHECK(shown.find('\n') == std::string_view::npos);
        // Where the character-by-character wrapping of the rest of its hard line ends it.
        const size_t feed = text.find('\n', line.begin);
        const std::string_view hard_line =
            text.substr(line.begin, feed == std::string_view::npos ? feed : feed - line.begin);
        FUZZ_CHECK(line.end ==
                   line.begin + reference_wrap::wrap_length(metrics, hard_line, wrap_width));
        unsigned first;
        const bool single =
            shown.empty() || gui::TextMetrics::decode(shown.data(), shown.data() + shown.size(),
                                                      first) == static_cast<int>(shown.size());
        // What takes no room fits even a width below zero. The layout adds the widths word by
        // word and this check glyph by glyph, so the two float sums may differ in the last bits.
        const float room = std::max(wrap_width, 0.0f);
        FUZZ_CHECK(single || metrics.width(without_trailing_blanks(shown)) <= room * 1.00001f);
    }
    // Nothing but the line feeds and the blanks of soft wraps lies between the lines.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string_view gap = text.substr(lines[i].end, lines[i + 1].begin - lines[i].end);
        FUZZ_CHECK(gap == "\n" || gap.find_first_not_of(" \t") == std::string_view::npos);
    }
    // After the last line shown: at most the blanks a soft wrap swallowed and a final line feed.
    std::string_view rest = text.substr(lines.back().end);
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    FUZZ_CHECK(rest.find_first_not_of(" \t") == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider input(data, size);
    gui::OutputText text;
    gui::OutputLayout kept;
    gui::TextMetrics metrics{&font(0), 1.0f};
    float wrap_width = 80.0f;
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 9)) {
            case 0:
                wrap_width = input.ConsumeFloatingPointInRange(-20.0f, 300.0f);
                break;
            case 1:
                metrics = {
                    &font(input.ConsumeIntegralInRange(0, 1)),
                    input.ConsumeBool() ? 1.0f : input.ConsumeFloatingPointInRange(0.5f, 2.0f)};
                break;
            case 2: {  // the window's trimming: a cut moved forward to a character boundary
                size_t cut = input.ConsumeIntegralInRange<size_t>(0, text.size());
                while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                    ++cut;
                text.erase(0, cut);
                break;
            }
            case 3:
                text.clear();
                break;
            default:
                // The window only ever appends valid UTF-8 (the runner decodes lossily).
                text.append(platform::lossy_utf8(input.ConsumeRandomLengthString(40)));
                break;
        }
        kept.update(text, metrics, wrap_width);
        gui::OutputLayout fresh;
        fresh.update(text, metrics, wrap_width);
        check_same(kept.lines(), fresh.lines());
        check_lines(kept, text.view(), metrics, wrap_width);
    }
    return 0;
}
