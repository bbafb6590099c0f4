/*
 * Cursor-based text and button helpers that draw at ImGui's current position and leave the cursor
 * below what they drew. The labels and the button also register what they draw with the control
 * registry or the tab order, so text drawn through ImGui directly lacks that entry. Each style,
 * font or wrap position pushed here is popped before the helper returns.
 */
#include "gui/views/layout.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "gui/text/fonts.h"
#include "gui/views/theme.h"
#include "gui/window/control_registry.h"
#include "gui/window/keyboard_focus.h"

namespace gui {

void add_space(float height) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + height); }

bool ordinary_button(const char* label) {
    const bool clicked =
        ImGui::Button(label, ImVec2(0.0f, std::max(ImGui::GetFrameHeight(), min_interactive_size)));
    tab_stop(label);
    return clicked;
}

void heading(std::string_view text) {
    ImGui::PushFont(font(TextStyle::Heading));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    record_label(text);
    ImGui::PopFont();
}

void wrapped_label(std::string_view text, float width) {
    // ImGui takes the wrap position as a window-local x, not a width, hence the cursor's x is
    // added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    record_label(text);
    ImGui::PopTextWrapPos();
}

void centred_wrapped_label(std::string_view text, float width) {
    const float left = ImGui::GetCursorPosX();
    const ImFont& current = *ImGui::GetFont();
    // The word-wrap call wants a scale relative to the font's native size: a 13-pixel font shown
    // at 26 gives 2.
    const float scale = ImGui::GetFontSize() / current.FontSize;
    const char* end = text.data() + text.size();
    ImRect area(ImGui::GetCursorScreenPos(), ImGui::GetCursorScreenPos());
    // The lines of one label sit right below each other.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    for (const char* line = text.data(); line < end;) {
        const char* line_end = current.CalcWordWrapPositionA(scale, line, end, width);
        if (line_end == line) {  // a character wider than the line still gets one
            unsigned codepoint;
            // Steps over a whole UTF-8 character, never part of one; without progress here the
            // loop would not end.
            line_end += ImTextCharFromUtf8(&codepoint, line, end);
        }
        const float line_width = ImGui::CalcTextSize(line, line_end).x;
        // Each item returns the cursor to the line start, so every line is placed afresh from
        // `left`: a 200-wide line in a width of 300 starts 50 further right.
        ImGui::SetCursorPosX(left + (width - line_width) / 2);
        ImGui::TextUnformatted(line, line_end);
        area.Add(ImGui::GetCurrentContext()->LastItemData.Rect);
        line = line_end;
        while (line < end && (*line == ' ' || *line == '\n')) ++line;
    }
    // Must come before the empty item below, which then adds the normal spacing that the
    // zero-spaced lines left out.
    ImGui::PopStyleVar();
    // The spacing after the label as a whole.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    record_label(text, area);  // one label for all its lines
}

}  // namespace gui
