/*
 * Shows wrapped output in a scrolling child window and lets the user select and copy from it. Each
 * frame, draw updates the layout, moves the selection along with the text and settles the scroll
 * position before the child window opens. Inside it, one invisible item takes the pointer, and
 * input is handled before the visible lines are drawn, so a changed selection shows in the same
 * frame. Selection and scroll anchor are kept as byte offsets, which still point at the same text
 * after rewrapping, where line numbers would not.
 */
#include "gui/widgets/output_view.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "gui/text/fonts.h"

namespace gui {
namespace {

// All three are ASCII, and such bytes never occur inside a multi-byte UTF-8 sequence, so searching
// byte by byte cannot split a character.
bool separates_words(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

void OutputView::draw(const OutputText& text, float width, float max_height,
                      ImU32 selected_text_color) {
    ImGui::PushFont(font(TextStyle::Monospace));
    const float line_height = ImGui::GetFontSize();
    // The metrics' tables are worked out again only when the font or its size changed.
    const float scale = line_height / ImGui::GetFont()->FontSize;
    if (ImGui::GetFont() != metrics_.font() || scale != metrics_.scale())
        metrics_ = TextMetrics(ImGui::GetFont(), scale);
    // Room for the scrollbar is kept whether it shows or not, so that the text does not reflow
    // when the scrollbar appears.
    const float wrap_width = std::max(1.0f, width - ImGui::GetStyle().ScrollbarSize);
    const LayoutChange change = layout_.update(text, metrics_, wrap_width);
    // Must come before the selection is used below, since old offsets could lie past the end of a
    // shortened text.
    keep_selection(change, text.size());
    const auto lines = layout_.lines();
    // The last line's underscores and descenders reach below its line box; the area keeps room
    // for them, or its clipping would cut them off.
    const float content_height = static_cast<float>(lines.size()) * line_height + glyph_overhang();
    const float height = std::max(1.0f, std::min(content_height, max_height));

    // A replaced text is shown from its end, wherever the old one was scrolled to.
    if (change.replaced) {
        following_ = true;
    } else if (ImGuiWindow* area = area_id_ ? ImGui::FindWindowByID(area_id_) : nullptr) {
        // Where the user has put the area since the last frame; a turn of the wheel is still
        // pending as a target.
        const float wanted = area->ScrollTarget.y < FLT_MAX ? area->ScrollTarget.y : area->Scroll.y;
        // ScrollMax is still the previous frame's, so lines added since then do not count as the
        // user having scrolled up. Half a pixel is allowed for rounding: with a maximum of 300, a
        // position of 299.5 is the end.
        following_ = std::clamp(wanted, 0.0f, area->ScrollMax.y) >= area->ScrollMax.y - 0.5f;
    }
    // A negative x leaves horizontal scrolling alone. When neither branch applies, no scroll is
    // set and the area keeps its own position, including a pending turn of the wheel.
    if (following_)
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, content_height));  // clamped to the end
    else if (change.rebuilt || change.dropped > 0)
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, scroll_for_anchor(change.dropped, line_height)));
    // Only the lines in view are drawn, and not as items, so ImGui could not work out the full
    // height for the scrollbar by itself.
    ImGui::SetNextWindowContentSize(ImVec2(0.0f, content_height));
    ImGui::BeginChild(output_area_id, ImVec2(width, height), false, ImGuiWindowFlags_NoBackground);
    area_id_ = ImGui::GetCurrentWindow()->ID;

    const float scroll = ImGui::GetScrollY();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const size_t first = std::min(lines.size(), static_cast<size_t>(scroll / line_height));
    const size_t last =
        std::min(lines.size(), static_cast<size_t>(std::ceil((scroll + height) / line_height)));
    top_offset_ = first < lines.size() ? lines[first].begin : 0;
    top_inset_ = scroll - static_cast<float>(first) * line_height;

    // One item over the part in view takes the pointer.
    const float top = origin.y + scroll;
    ImGui::SetCursorScreenPos(ImVec2(origin.x, top));
    // The pointer handling and the context menu ask about the last item, so no other item may be
    // submitted between this one and them.
    ImGui::InvisibleButton("##text", ImVec2(wrap_width, height));
    handle_pointer(text, origin, line_height, top, top + height);
    handle_keys(text);
    draw_lines(text, origin, line_height, first, last, selected_text_color);
    context_menu(text);

    ImGui::EndChild();
    ImGui::PopFont();
}

float OutputView::glyph_overhang() {
    const ImFont* font = metrics_.font();
    if (font == overhang_font_) return overhang_;
    float deepest = 0.0f;
    for (const ImFontGlyph& glyph : font->Glyphs) deepest = std::max(deepest, glyph.Y1);
    overhang_font_ = font;
    // Y1 is measured from the top of the line at the font's own size. A deepest glyph at 18.2 in a
    // font of size 16 gives 3 at scale 1.
    overhang_ = std::ceil(std::max(0.0f, deepest - font->FontSize) * metrics_.scale());
    return overhang_;
}

void OutputView::keep_selection(const LayoutChange& change, size_t text_size) {
    if (change.replaced) {
        anchor_ = cursor_ = 0;
        return;
    }
    // Offsets follow their text when the beginning is cut off.
    auto shift = [&](size_t offset) {
        // With 200 bytes dropped, offset 500 becomes 300 and 150 becomes 0. A selection wholly
        // inside the dropped part ends up empty, with both ends at 0.
        return std::min(text_size, offset > change.dropped ? offset - change.dropped : 0);
    };
    anchor_ = shift(anchor_);
    cursor_ = shift(cursor_);
}

float OutputView::scroll_for_anchor(size_t dropped, float line_height) const {
    const size_t offset = top_offset_ > dropped ? top_offset_ - dropped : 0;
    return static_cast<float>(layout_.line_of(offset)) * line_height + top_inset_;
}

void OutputView::handle_pointer(const OutputText& text, ImVec2 origin, float line_height, float top,
                                float bottom) {
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    if (ImGui::IsItemActivated()) {
        const size_t at = offset_at(text, origin, line_height, io.MousePos);
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            select_word(text, at);
        } else {
            cursor_ = at;
            // With Shift held the anchor stays, so the click extends the selection.
            if (!io.KeyShift) anchor_ = at;
        }
    } else if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 1.0f)) {
        // Only the cursor moves, so dragging backwards leaves it below anchor_. While the pointer
        // is held outside, each frame scrolls by one line, and the next frame's origin brings
        // further text under the pointer.
        cursor_ = offset_at(text, origin, line_height, io.MousePos);
        // Dragging past an edge scrolls toward it.
        if (io.MousePos.y < top) ImGui::SetScrollY(ImGui::GetScrollY() - line_height);
        if (io.MousePos.y > bottom) ImGui::SetScrollY(ImGui::GetScrollY() + line_height);
    }
}

void OutputView::handle_keys(const OutputText& text) {
    const ImGuiIO& io = ImGui::GetIO();
    // Without the focus check, Ctrl+A in a text field elsewhere would also select the output.
    if (!ImGui::IsWindowFocused() || !io.KeyCtrl) return;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false)) copy_selection(text);
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A), false)) {
        anchor_ = 0;
        cursor_ = text.size();
    }
}

void OutputView::context_menu(const OutputText& text) {
    if (!ImGui::BeginPopupContextItem(output_menu_id)) return;
    if (ImGui::MenuItem("Copy", "Ctrl+C", false, anchor_ != cursor_)) copy_selection(text);
    if (ImGui::MenuItem("Select All", "Ctrl+A")) {
        anchor_ = 0;
        cursor_ = text.size();
    }
    ImGui::EndPopup();
}

size_t OutputView::offset_at(const OutputText& text, ImVec2 origin, float line_height,
                             ImVec2 point) const {
    const auto lines = layout_.lines();
    // The floor matters above the first line: half a line above it gives -1 and so offset 0, while
    // a plain cast would give row 0 and pick an offset by x.
    const float row = std::floor((point.y - origin.y) / line_height);
    if (row < 0.0f) return 0;
    if (row >= static_cast<float>(lines.size())) return text.size();
    const OutputLine line = lines[static_cast<size_t>(row)];
    const std::string_view shown = text.view().substr(line.begin, line.end - line.begin);
    return line.begin + metrics_.offset_at(shown, point.x - origin.x);
}

void OutputView::select_word(const OutputText& text, size_t offset) {
    const std::string_view all = text.view();
    // In "foo bar", offset 5 selects 4 to 7, and offset 3, the blank, selects the word before it.
    // Between two blanks the selection is empty.
    size_t begin = offset, end = offset;
    while (begin > 0 && !separates_words(all[begin - 1])) --begin;
    while (end < all.size() && !separates_words(all[end])) ++end;
    anchor_ = begin;
    cursor_ = end;
}

void OutputView::copy_selection(const OutputText& text) const {
    // An empty selection leaves the clipboard as it was.
    if (anchor_ == cursor_) return;
    const size_t begin = std::min(anchor_, cursor_), end = std::max(anchor_, cursor_);
    const std::string selected(text.view().substr(begin, end - begin));
    ImGui::SetClipboardText(selected.c_str());
}

void OutputView::draw_lines(const OutputText& text, ImVec2 origin, float line_height, size_t first,
                            size_t last, ImU32 selected_text_color) const {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImU32 text_color = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 selection_color = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    const size_t selection_begin = std::min(anchor_, cursor_);
    const size_t selection_end = std::max(anchor_, cursor_);
    const std::string_view all = text.view();
    const auto lines = layout_.lines();
    for (size_t i = first; i < last; ++i) {
        const OutputLine line = lines[i];
        const float y = origin.y + static_cast<float>(i) * line_height;
        // A line reaches up to the next one's start: its line feed or the blanks of a soft wrap.
        const size_t reach = i + 1 < lines.size() ? lines[i + 1].begin : all.size();
        const char* line_text = all.data() + line.begin;
        if (selection_begin < selection_end && selection_begin < reach &&
            selection_end > line.begin) {
            // Clamped to the visible part of the line, so blanks swallowed by a soft wrap are not
            // measured.
            const size_t from = std::clamp<size_t>(selection_begin, line.begin, line.end);
            const size_t to = std::clamp<size_t>(selection_end, line.begin, line.end);
            const float x0 = origin.x + metrics_.width(all.substr(line.begin, from - line.begin));
            const float text_end = x0 + metrics_.width(all.substr(from, to - from));
            float x1 = text_end;
            // One space's width shows that the selection goes on past the visible text; on an
            // empty line it is the whole highlight. text_end stays unchanged, so the unselected
            // rest is not pushed aside.
            if (selection_end > line.end && line.end < reach) x1 += metrics_.advance(' ');
            draw.AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + line_height), selection_color);
            // The selected part in the selection's own text colour, the rest as usual.
            const char* selected = all.data() + from;
            const char* after = all.data() + to;
            draw.AddText(metrics_.font(), line_height, ImVec2(origin.x, y), text_color, line_text,
                         selected);
            draw.AddText(metrics_.font(), line_height, ImVec2(x0, y), selected_text_color, selected,
                         after);
            draw.AddText(metrics_.font(), line_height, ImVec2(text_end, y), text_color, after,
                         all.data() + line.end);
            continue;
        }
        draw.AddText(metrics_.font(), line_height, ImVec2(origin.x, y), text_color, line_text,
                     all.data() + line.end);
    }
}

}  // namespace gui
