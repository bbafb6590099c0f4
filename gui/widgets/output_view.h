#pragma once
// The log view of the output area: the whole output in the monospace font, wrapped at the area's
// width, in a scroll area that follows new output while it is scrolled to the end and otherwise
// stays where the user left it. Text can be selected with the mouse and copied with Ctrl+C or the
// context menu. Only the lines in view are drawn; the layout is kept between frames.
#include <imgui.h>

#include <string_view>

#include "gui/text/output_layout.h"
#include "gui/text/output_text.h"

namespace gui {

inline constexpr const char* output_area_id = "##output-area";
inline constexpr const char* output_menu_id = "##output-menu";

class OutputView {
  public:
    // Draws `text` at the cursor: `width` wide, as high as its lines but at most `max_height`.
    // Selected text is drawn in `selected_text_color` over the selection background.
    void draw(const OutputText& text, float width, float max_height, ImU32 selected_text_color);

    // Whether the area follows new output (it was scrolled to the end).
    bool following() const { return following_; }

  private:
    void keep_selection(const LayoutChange& change, size_t text_size);
    float scroll_for_anchor(size_t dropped, float line_height) const;
    void handle_pointer(const OutputText& text, ImVec2 origin, float line_height, float top,
                        float bottom);
    void handle_keys(const OutputText& text);
    void context_menu(const OutputText& text);
    size_t offset_at(const OutputText& text, ImVec2 origin, float line_height, ImVec2 point) const;
    void select_word(const OutputText& text, size_t offset);
    void copy_selection(const OutputText& text) const;
    void draw_lines(const OutputText& text, ImVec2 origin, float line_height, size_t first,
                    size_t last, ImU32 selected_text_color) const;
    float glyph_overhang();

    OutputLayout layout_;
    TextMetrics metrics_;
    const ImFont* overhang_font_ = nullptr;  // the font glyph_overhang() measured
    float overhang_ = 0.0f;
    ImGuiID area_id_ = 0;  // the scroll area's window from the previous frame
    bool following_ = true;
    // The selection runs between two byte offsets, in either order.
    size_t anchor_ = 0;
    size_t cursor_ = 0;
    // What was at the top of the area, kept so a new layout can show the same text there.
    size_t top_offset_ = 0;
    float top_inset_ = 0.0f;
};

}  // namespace gui
