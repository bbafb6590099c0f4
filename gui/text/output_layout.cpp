#include "gui/text/output_layout.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace gui {
namespace {

// What a character is to the wrapping. A line may break after punctuation, even inside a word.
enum class Wrapping : std::uint8_t { word, blank, break_after, no_room };

constexpr Wrapping wrapping(unsigned c) {
    if (c == ' ' || c == '\t' || c == 0x3000) return Wrapping::blank;
    if (c == '.' || c == ',' || c == ';' || c == '!' || c == '?' || c == '"')
        return Wrapping::break_after;
    return c == '\r' ? Wrapping::no_room : Wrapping::word;
}

// wrapping() of each ASCII character, looked up in the inner loop.
constexpr std::array<Wrapping, 128> ascii_wrapping = [] {
    std::array<Wrapping, 128> table{};
    for (unsigned c = 0; c < table.size(); ++c) table[c] = wrapping(c);
    return table;
}();

// Whether every byte of `text` is a printable ASCII character, from ' ' to '~'; eight at a time.
bool is_printable_ascii(std::string_view text) {
    constexpr std::uint64_t ones = ~std::uint64_t{0} / 255, high_bits = ones * 0x80;
    std::uint64_t outside = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        // A high bit for each byte below ' ', or above '~'.
        outside |= ((word - ones * ' ') & ~word) | ((word + ones * (127 - '~')) | word);
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < ' ' || c > '~') return false;
    }
    return (outside & high_bits) == 0;
}

// Whether all of `line` surely fits in `wrap_width` without adding up its widths: it is printable
// ASCII, and even at its widest character's width, with the rounding that the running float sums
// in wrap_length may pick up (less than one part in 2^23 per addition), it stays within the width.
bool surely_fits(const TextMetrics& metrics, std::string_view line, float wrap_width) {
    const double characters = static_cast<double>(line.size());
    const double widest =
        characters * metrics.widest_printable_ascii() * (1.0 + (characters + 2) * 0x1p-23);
    return widest <= wrap_width && is_printable_ascii(line);
}

}  // namespace

TextMetrics::TextMetrics(const ImFont* font, float scale) : font_(font), scale_(scale) {
    for (unsigned c = 0; c < ascii_advances_.size(); ++c) {
        ascii_advances_[c] = advance(c);
        if (c >= ' ' && c <= '~')
            widest_printable_ascii_ = std::max(widest_printable_ascii_, ascii_advances_[c]);
    }
}

float TextMetrics::advance(unsigned codepoint) const {
    const float unscaled = static_cast<int>(codepoint) < font_->IndexAdvanceX.Size
                               ? font_->IndexAdvanceX[static_cast<int>(codepoint)]
                               : font_->FallbackAdvanceX;
    return unscaled * scale_;
}

int TextMetrics::decode(const char* s, const char* end, unsigned& codepoint) {
    codepoint = static_cast<unsigned char>(*s);
    if (codepoint < 0x80) return 1;
    return ImTextCharFromUtf8(&codepoint, s, end);
}

float TextMetrics::width(std::string_view text) const {
    float total = 0.0f;
    const char* end = text.data() + text.size();
    for (const char* s = text.data(); s < end;) {
        unsigned c;
        s += decode(s, end, c);
        if (c != '\r') total += advance(c);
    }
    return total;
}

size_t TextMetrics::offset_at(std::string_view text, float x) const {
    float left = 0.0f;
    const char* begin = text.data();
    const char* end = begin + text.size();
    for (const char* s = begin; s < end;) {
        unsigned c;
        const int length = decode(s, end, c);
        const float w = c == '\r' ? 0.0f : advance(c);
        if (x < left + w / 2) return static_cast<size_t>(s - begin);
        left += w;
        s += length;
    }
    return text.size();
}

size_t wrap_length(const TextMetrics& metrics, std::string_view line, float wrap_width) {
    if (surely_fits(metrics, line, wrap_width)) return line.size();
    // Greedy, word by word, as ImGui wraps its own labels.
    const char* begin = line.data();
    const char* end = begin + line.size();
    float line_width = 0.0f, word_width = 0.0f, blank_width = 0.0f;
    const char* word_end = begin;
    const char* previous_word_end = nullptr;
    bool inside_word = true;
    const char* s = begin;
    while (s < end) {
        unsigned c = static_cast<unsigned char>(*s);
        const char* next = s + 1;
        float w;
        Wrapping kind;
        if (c < 0x80) {
            w = metrics.ascii_advance(static_cast<unsigned char>(c));
            kind = ascii_wrapping[c];
        } else {
            next = s + TextMetrics::decode(s, end, c);
            w = metrics.advance(c);
            kind = wrapping(c);
        }
        if (kind == Wrapping::no_room) {
            s = next;
            continue;
        }
        if (kind == Wrapping::blank) {
            if (inside_word) {
                line_width += blank_width;
                blank_width = 0.0f;
                word_end = s;
            }
            blank_width += w;
            inside_word = false;
        } else {
            word_width += w;
            if (inside_word) {
                word_end = next;
            } else {
                previous_word_end = word_end;
                line_width += word_width + blank_width;
                word_width = blank_width = 0.0f;
            }
            inside_word = kind != Wrapping::break_after;
        }
        if (line_width + word_width > wrap_width) {
            if (word_width < wrap_width) s = previous_word_end ? previous_word_end : word_end;
            break;
        }
        s = next;
    }
    if (s == begin && begin < end) {  // not even one character fits: it goes on a line of its own
        unsigned c;
        s += TextMetrics::decode(s, end, c);
    }
    return static_cast<size_t>(s - begin);
}

LayoutChange OutputLayout::update(const OutputText& text, const TextMetrics& metrics,
                                  float wrap_width) {
    LayoutChange change;
    change.replaced = text.replacements() != replacements_;
    change.dropped = change.replaced ? 0 : text.dropped_front() - dropped_front_;
    const bool same_metrics = metrics.font() == metrics_.font() &&
                              metrics.scale() == metrics_.scale() && wrap_width == wrap_width_;
    const bool kept =
        !change.replaced && same_metrics && text.size() + change.dropped >= laid_out_size_;
    replacements_ = text.replacements();
    dropped_front_ = text.dropped_front();
    if (kept) {
        if (change.dropped > 0) change.laid_out += drop_front(text.view(), change.dropped);
        if (text.size() > laid_out_size_) change.laid_out += extend(text.view());
        return change;
    }
    metrics_ = metrics;
    wrap_width_ = wrap_width;
    lines_.clear();
    lay_out_from(text.view(), 0);
    laid_out_size_ = text.size();
    change.rebuilt = true;
    change.laid_out = text.size();
    return change;
}

size_t OutputLayout::drop_front(std::string_view text, size_t dropped) {
    // Lines that began at or after the cut are still there, only earlier. Where the cut fell
    // inside a line, its hard line is wrapped again from the new start until a line begins where
    // one of those began: from there on the wrapping is the same as before.
    auto first_kept =
        std::lower_bound(lines_.begin(), lines_.end(), dropped,
                         [](const OutputLine& line, size_t offset) { return line.begin < offset; });
    if (dropped >= laid_out_size_ || first_kept == lines_.end()) {
        lines_.clear();
        lay_out_from(text, 0);
        laid_out_size_ = text.size();
        return text.size();
    }
    const auto shift = static_cast<std::uint32_t>(dropped);
    for (auto line = first_kept; line != lines_.end(); ++line) {
        line->begin -= shift;
        line->end -= shift;
    }
    const std::vector<OutputLine> old = std::exchange(lines_, {});
    const std::span<const OutputLine> kept(first_kept, old.end());
    const size_t joined = lay_out_from(text, 0, kept);
    if (joined == kept.size()) {  // the new first line ran to the end of the text
        laid_out_size_ = text.size();
        return text.size();
    }
    lines_.insert(lines_.end(), kept.begin() + static_cast<std::ptrdiff_t>(joined), kept.end());
    laid_out_size_ -= dropped;
    return kept[joined].begin;
}

size_t OutputLayout::extend(std::string_view text) {
    // Lines before the last were closed by a line feed or by running out of room, so nothing
    // appended can change them; the last one is laid out again from its start.
    OutputLine open = lines_.back();
    lines_.pop_back();
    // An empty last line after a soft wrap holds the place of the blanks the wrap swallowed at
    // the end of the text: appended blanks continue them, so the wrapped line is laid out again
    // too.
    if (open.begin == open.end && !lines_.empty() && text[lines_.back().end] != '\n') {
        open = lines_.back();
        lines_.pop_back();
    }
    lay_out_from(text, open.begin);
    laid_out_size_ = text.size();
    return text.size() - open.begin;
}

size_t OutputLayout::lay_out_from(std::string_view text, size_t position,
                                  std::span<const OutputLine> joinable) {
    const char* base = text.data();
    const char* end = base + text.size();
    const char* s = base + position;
    const char* hard_end = nullptr;  // the line feed (or the end) closing the hard line at s
    auto offset = [base](const char* p) { return static_cast<std::uint32_t>(p - base); };
    size_t next = 0;  // the first line of `joinable` not before s
    for (;;) {
        while (next < joinable.size() && joinable[next].begin < offset(s)) ++next;
        if (next < joinable.size() && joinable[next].begin == offset(s)) return next;
        if (!hard_end || hard_end < s) {
            const void* feed = std::memchr(s, '\n', static_cast<size_t>(end - s));
            hard_end = feed ? static_cast<const char*>(feed) : end;
        }
        const char* line_end =
            s + wrap_length(metrics_, std::string_view(s, static_cast<size_t>(hard_end - s)),
                            wrap_width_);
        lines_.push_back({offset(s), offset(line_end)});
        if (line_end == end) return joinable.size();
        if (line_end == hard_end) {
            s = line_end + 1;
        } else {
            // A soft wrap swallows the blanks after it; a word always follows them on the line.
            s = line_end;
            while (s < hard_end && (*s == ' ' || *s == '\t')) ++s;
        }
    }
}

std::span<const OutputLine> OutputLayout::lines() const {
    std::span<const OutputLine> all(lines_);
    if (all.size() > 1 && all.back().begin == all.back().end) return all.first(all.size() - 1);
    return all;
}

size_t OutputLayout::line_of(size_t offset) const {
    const std::span<const OutputLine> shown = lines();
    auto after =
        std::upper_bound(shown.begin(), shown.end(), offset,
                         [](size_t value, const OutputLine& line) { return value < line.begin; });
    return after == shown.begin() ? 0 : static_cast<size_t>(after - shown.begin()) - 1;
}

}  // namespace gui
