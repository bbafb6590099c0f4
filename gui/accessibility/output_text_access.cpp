/*
 * Answers ATK's text queries from the output string and character count that the tree holds. A
 * query that reads the text builds a short-lived CharacterText, which turns character offsets into
 * byte positions, clamps them to the text and copies the requested piece out. The unit queries
 * share one search, unit_at, and reach a neighbouring unit by calling it again from the edge of
 * the current one. Queries about caret, selection, attributes and scrolling get fixed answers, and
 * extents come from the same object's component interface. output_text_init enters all of these
 * handlers in the interface table.
 */
#include "gui/accessibility/output_text_access.h"

#include <algorithm>
#include <string>
#include <utility>

#include "gui/accessibility/atk_objects.h"
#include "gui/accessibility/atk_tree.h"

namespace gui::accessibility {
namespace {

// Half-open: `end` lies just past the last character, so equal ends mean an empty piece.
struct Range {
    long start = 0, end = 0;  // characters
};

// Offsets are characters; the text is kept as UTF-8.
class CharacterText {
  public:
    // Keeps references into the tree, not copies, beside a count read once, so an instance must
    // not be kept across an update of the output.
    explicit CharacterText(AtkText* text)
        : data_(node_data(text)),
          text_(data_.tree->output()),
          count_(data_.tree->output_characters()) {}

    long count() const { return count_; }
    long clamp(long offset) const { return std::clamp(offset, 0L, count_); }
    // Walks the UTF-8 from the beginning, so the cost grows with the offset; clamping first keeps
    // the walk inside the string. In "é\nb", offset 1 gives byte 2, because é takes two bytes.
    size_t byte_of(long offset) const {
        return static_cast<size_t>(g_utf8_offset_to_pointer(text_.data(), clamp(offset)) -
                                   text_.data());
    }
    long offset_of(size_t byte) const {
        return static_cast<long>(g_utf8_pointer_to_offset(text_.data(), text_.data() + byte));
    }
    // The result is newly allocated and has to be released with g_free. The range must not run
    // backwards, or the unsigned length would wrap around.
    gchar* copy(Range range) const {
        const size_t begin = byte_of(range.start), end = byte_of(range.end);
        return g_strndup(text_.data() + begin, end - begin);
    }
    const NodeData& data() const { return data_; }

    // The unit of `boundary` around `offset`: a character, a word with the spaces after it, or a
    // line with its line break (sentences and paragraphs are taken as lines).
    Range unit_at(long offset, AtkTextBoundary boundary) const {
        offset = clamp(offset);
        // At the very end of the text this is empty: offset 5 of 5 characters gives {5, 5}.
        if (boundary == ATK_TEXT_BOUNDARY_CHAR) return {offset, std::min(offset + 1, count_)};
        const size_t at = byte_of(offset);
        const bool word =
            boundary == ATK_TEXT_BOUNDARY_WORD_START || boundary == ATK_TEXT_BOUNDARY_WORD_END;
        // The separators are ASCII, and no byte of a multi-byte UTF-8 character is, so the
        // byte-wise search below cannot stop inside a character.
        auto separator = [word](char c) { return c == '\n' || (word && (c == ' ' || c == '\t')); };
        // In "ab cd\nef", offset 4 as a word goes back to byte 3, forward to 5 and then over the
        // line break, giving {3, 6}; as a line it gives {0, 6}.
        size_t begin = at;
        while (begin > 0 && !separator(text_[begin - 1])) --begin;
        size_t end = at;
        while (end < text_.size() && !separator(text_[end])) ++end;
        // An offset on the separator itself still belongs to the unit before it: offset 2 in "ab
        // cd" gives the word {0, 3}.
        while (end < text_.size() && separator(text_[end])) {
            ++end;
            if (!word) break;  // a line ends after its own line break
        }
        return {offset_of(begin), offset_of(end)};
    }

  private:
    const NodeData& data_;
    const std::string& text_;
    long count_;
};

gchar* text_between(AtkText* text, gint start, gint end) {
    const CharacterText chars(text);
    // A negative end asks for everything up to the end of the text.
    const long last = end < 0 ? chars.count() : chars.clamp(end);
    // An end before the start yields an empty string at the start instead of a reversed range.
    return chars.copy({chars.clamp(start), std::max(chars.clamp(start), last)});
}

gchar* answer(const CharacterText& chars, Range range, gint* start, gint* end) {
    if (start) *start = static_cast<gint>(range.start);
    if (end) *end = static_cast<gint>(range.end);
    return chars.copy(range);
}

gchar* text_at(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const CharacterText chars(text);
    return answer(chars, chars.unit_at(offset, boundary), start, end);
}

gchar* text_before(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const CharacterText chars(text);
    const Range here = chars.unit_at(offset, boundary);
    // The character before this unit is the last of the previous one, so the search from there
    // finds that unit: in "ab cd", offset 4 lies in {3, 5}, and offset 2 leads to {0, 3}. The
    // first unit has an empty range at 0 before it.
    const Range before = here.start > 0 ? chars.unit_at(here.start - 1, boundary) : Range{};
    return answer(chars, before, start, end);
}

gchar* text_after(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const CharacterText chars(text);
    const Range here = chars.unit_at(offset, boundary);
    // The check matters when the text ends without a separator: searching from its end would
    // return the last unit again instead of nothing.
    const Range after =
        here.end < chars.count() ? chars.unit_at(here.end, boundary) : Range{here.end, here.end};
    return answer(chars, after, start, end);
}

gchar* string_at(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                 gint* end) {
    // Granularities other than character and word become lines, just as unit_at treats the other
    // boundaries.
    const AtkTextBoundary boundary =
        granularity == ATK_TEXT_GRANULARITY_CHAR   ? ATK_TEXT_BOUNDARY_CHAR
        : granularity == ATK_TEXT_GRANULARITY_WORD ? ATK_TEXT_BOUNDARY_WORD_START
                                                   : ATK_TEXT_BOUNDARY_LINE_START;
    return text_at(text, offset, boundary, start, end);
}

gunichar character_at(AtkText* text, gint offset) {
    const CharacterText chars(text);
    // Refused here rather than clamped; the offset equal to the count is already outside.
    if (offset < 0 || offset >= chars.count()) return 0;
    gchar* one = chars.copy({offset, offset + 1});
    const gunichar character = g_utf8_get_char(one);
    g_free(one);
    return character;
}

gint character_count(AtkText* text) { return static_cast<gint>(CharacterText(text).count()); }
gint caret_offset(AtkText*) { return 0; }
gboolean set_caret_offset(AtkText*, gint) { return FALSE; }

// The whole text is a single run, and the null result is GLib's empty list: no attributes.
AtkAttributeSet* run_attributes(AtkText* text, gint, gint* start, gint* end) {
    if (start) *start = 0;
    if (end) *end = character_count(text);
    return nullptr;
}
AtkAttributeSet* default_attributes(AtkText*) { return nullptr; }

// Characters are not laid out for assistive technologies: each reports the output's whole area.
void area(AtkText* text, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    atk_component_get_extents(ATK_COMPONENT(text), x, y, width, height, coords);
}
void character_extents(AtkText* text, gint, gint* x, gint* y, gint* width, gint* height,
                       AtkCoordType coords) {
    area(text, x, y, width, height, coords);
}
void range_extents(AtkText* text, gint, gint, AtkCoordType coords, AtkTextRectangle* rect) {
    area(text, &rect->x, &rect->y, &rect->width, &rect->height, coords);
}
// Without a layout for characters, no point can be matched to one.
gint offset_at_point(AtkText*, gint, gint, AtkCoordType) { return -1; }
AtkTextRange** bounded_ranges(AtkText*, AtkTextRectangle*, AtkCoordType, AtkTextClipType,
                              AtkTextClipType) {
    // The one zeroed element is the terminator, so the caller gets an empty list it can walk and
    // free.
    return g_new0(AtkTextRange*, 1);
}

gint n_selections(AtkText*) { return 0; }
gchar* selection(AtkText*, gint, gint* start, gint* end) {
    if (start) *start = 0;
    if (end) *end = 0;
    return nullptr;
}
gboolean add_selection(AtkText*, gint, gint) { return FALSE; }
gboolean remove_selection(AtkText*, gint) { return FALSE; }
gboolean set_selection(AtkText*, gint, gint, gint) { return FALSE; }
gboolean scroll_substring_to(AtkText*, gint, gint, AtkScrollType) { return FALSE; }
gboolean scroll_substring_to_point(AtkText*, gint, gint, AtkCoordType, gint, gint) { return FALSE; }

}  // namespace

void output_text_init(AtkTextIface* iface) {
    iface->get_text = text_between;
    iface->get_text_after_offset = text_after;
    iface->get_text_at_offset = text_at;
    iface->get_text_before_offset = text_before;
    iface->get_string_at_offset = string_at;
    iface->get_character_at_offset = character_at;
    iface->get_character_count = character_count;
    iface->get_caret_offset = caret_offset;
    iface->set_caret_offset = set_caret_offset;
    iface->get_run_attributes = run_attributes;
    iface->get_default_attributes = default_attributes;
    iface->get_character_extents = character_extents;
    iface->get_range_extents = range_extents;
    iface->get_offset_at_point = offset_at_point;
    iface->get_bounded_ranges = bounded_ranges;
    iface->get_n_selections = n_selections;
    iface->get_selection = selection;
    iface->add_selection = add_selection;
    iface->remove_selection = remove_selection;
    iface->set_selection = set_selection;
    iface->scroll_substring_to = scroll_substring_to;
    iface->scroll_substring_to_point = scroll_substring_to_point;
}

}  // namespace gui::accessibility
