#pragma once
// The visual lines of the output text: every hard line wrapped greedily at a width, laid out once
// and extended on appends, so that a frame only has to draw the lines in view.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gui/text/output_text.h"

namespace gui {

// Byte range of one visual line; `end` excludes the line feed, and the blanks skipped after a soft
// wrap lie between one line's end and the next line's begin.
struct OutputLine {
    std::uint32_t begin;
    std::uint32_t end;
};

// Glyph widths of one font at one size.
class TextMetrics {
  public:
    TextMetrics() = default;
    // `scale`: drawn size / baked size.
    TextMetrics(const ImFont* font, float scale);

    const ImFont* font() const { return font_; }
    float scale() const { return scale_; }
    float advance(unsigned codepoint) const;
    // advance() of an ASCII character, looked up.
    float ascii_advance(unsigned char c) const { return ascii_advances_[c]; }
    // The largest advance of the printable ASCII characters, ' ' to '~'.
    float widest_printable_ascii() const { return widest_printable_ascii_; }
    // Decodes the character at `s` (before `end`); returns its byte length.
    static int decode(const char* s, const char* end, unsigned& codepoint);
    float width(std::string_view text) const;
    // Byte count of the prefix of `text` whose end lies nearest to `x`.
    size_t offset_at(std::string_view text, float x) const;

  private:
    const ImFont* font_ = nullptr;
    float scale_ = 1.0f;
    std::array<float, 128> ascii_advances_{};
    float widest_printable_ascii_ = 0.0f;
};

// Bytes of `line` (no line feed in it) that go on one visual line of `wrap_width`: up to the last
// word that fits or a break after punctuation; a word wider than the line is cut anywhere; blanks
// at the end of a line take no room. Always at least one character.
size_t wrap_length(const TextMetrics& metrics, std::string_view line, float wrap_width);

struct LayoutChange {
    bool rebuilt = false;   // every line was laid out afresh
    bool replaced = false;  // the text was cleared or replaced: earlier offsets mean nothing
    size_t dropped = 0;     // bytes removed from the front since the previous update
    size_t laid_out = 0;    // bytes of text whose lines were worked out in this update
};

class OutputLayout {
  public:
    // Brings the lines up to date with `text`: nothing to do when neither the text nor the
    // metrics changed; when its beginning was cut off, the lines that went with it are dropped and
    // the new first line is wrapped again; when it grew, the last line is extended; after any
    // other change, a new layout.
    LayoutChange update(const OutputText& text, const TextMetrics& metrics, float wrap_width);

    // The lines to show; a text ending in a line feed has no empty line after it.
    std::span<const OutputLine> lines() const;

    // The index of the line that holds `offset`.
    size_t line_of(size_t offset) const;

  private:
    // Each returns how many bytes of text it laid out.
    size_t drop_front(std::string_view text, size_t dropped);
    size_t extend(std::string_view text);
    // Appends the lines from `position` on, up to the end of `text` or up to the first line that
    // would begin where a line of `joinable` (in order) begins. Returns the index of that line in
    // `joinable`, or its size when the lines ran to the end.
    size_t lay_out_from(std::string_view text, size_t position,
                        std::span<const OutputLine> joinable = {});

    std::vector<OutputLine> lines_;  // the last one stays open to what is appended
    size_t laid_out_size_ = 0;
    std::uint64_t replacements_ = 0;
    std::uint64_t dropped_front_ = 0;
    TextMetrics metrics_;
    float wrap_width_ = -1.0f;
};

}  // namespace gui
