/*
 * Draws a push button whose behaviour comes from an ImGui button made transparent and whose look
 * is painted by hand. The item's state is known only after it has been submitted, yet the
 * background must lie beneath its label, so drawing is split into two channels that are merged at
 * the end. The state picks fill and border from the style, the gradient is derived from the fill,
 * and a disabled button is then blended toward the idle fill.
 */
#include "gui/widgets/glass_button.h"

#include <string>

#include "gui/text/fonts.h"
#include "gui/window/keyboard_focus.h"

namespace gui {
namespace {

struct Paint {
    Color fill, top, mid, shade, border;
};

Color style_color(ImGuiCol slot) { return from_imvec4(ImGui::GetStyle().Colors[slot]); }

// ImGui fades disabled items by alpha over whatever lies behind; the painted background is opaque
// and fades toward the idle fill instead, as the label does over it.
Paint faded(Paint paint, Color toward) {
    // With a DisabledAlpha of 0.6, each colour moves 40 % of the way.
    float fade = 1.0f - ImGui::GetStyle().DisabledAlpha;
    for (Color* color : {&paint.fill, &paint.top, &paint.mid, &paint.shade, &paint.border})
        *color = mix(*color, toward, fade);
    return paint;
}

void paint_background(ImDrawList& draw, ImVec2 min, ImVec2 max, const Paint& paint) {
    draw.AddRectFilled(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1),
                       to_imu32(paint.fill), 7.0f);

    // Three strips, top to bottom: top -> mid -> fill -> shade at 0, 0.4, 0.65 and 1 of the band.
    const float left = min.x + 6, right = max.x - 6, y0 = min.y + 6, height = max.y - min.y - 12;
    const float stops[4] = {y0, y0 + 0.4f * height, y0 + 0.65f * height, y0 + height};
    const ImU32 colors[4] = {to_imu32(paint.top), to_imu32(paint.mid), to_imu32(paint.fill),
                             to_imu32(paint.shade)};
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // Four rows of two vertices make 8, and three strips of two triangles make 18 indices; the
    // reservation must match what is written below.
    draw.PrimReserve(18, 8);
    // Read after PrimReserve, which may start a new vertex offset, and before PrimWriteVtx, which
    // advances the index.
    const ImDrawIdx base = static_cast<ImDrawIdx>(draw._VtxCurrentIdx);
    for (int i = 0; i < 4; ++i) {
        draw.PrimWriteVtx(ImVec2(left, stops[i]), uv, colors[i]);
        draw.PrimWriteVtx(ImVec2(right, stops[i]), uv, colors[i]);
    }
    for (int strip = 0; strip < 3; ++strip) {
        // Row i holds vertices 2i (left) and 2i + 1 (right), so strip 1 is made of triangles 2-3-5
        // and 2-5-4.
        const ImDrawIdx a = base + strip * 2, b = a + 1, c = a + 2, d = a + 3;
        for (ImDrawIdx index : {a, b, d, a, d, c}) draw.PrimWriteIdx(index);
    }

    draw.AddLine(ImVec2(min.x + 9, min.y + 2), ImVec2(max.x - 9, min.y + 2), to_imu32(paint.top),
                 1.0f);
}

}  // namespace

GlassColors glass_colors(Color fill, bool pressed) {
    // A channel of 100 gives top 119, mid 108 and shade 96, or 105, 108 and 90 while pressed.
    return {fill, mix(fill, white, pressed ? 0.03f : 0.12f), mix(fill, white, 0.05f),
            mix(fill, black, pressed ? 0.10f : 0.04f)};
}

bool glass_button(std::string_view label, bool enabled, float width, float height) {
    const Color idle_fill = style_color(ImGuiCol_Button);
    const Color idle_border = style_color(ImGuiCol_Separator);
    ImDrawList& draw = *ImGui::GetWindowDrawList();

    // Channel 0 takes the painted background, channel 1 the button, so the background ends up
    // beneath the button's outline and label.
    ImDrawListSplitter splitter;
    splitter.Split(&draw, 2);
    splitter.SetCurrentChannel(&draw, 1);

    const DisabledControls disabled(!enabled);
    ImGui::PushFont(font(button_text_style));
    // The button's own frame is hidden in all three states; the pops below must match these three
    // colours and two variables.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8.0f);
    // A string_view need not end in a null character, which ImGui::Button relies on.
    const std::string text(label);
    const bool clicked = ImGui::Button(text.c_str(), ImVec2(width, height));
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
    ImGui::PopFont();
    tab_stop(label);

    const bool active = ImGui::IsItemActive();
    const bool keyboard_focus = has_keyboard_focus();
    const bool hovered = ImGui::IsItemHovered();
    // Keyboard activation makes the item active without the mouse button, so it takes the active
    // colours but not the pressed gradient.
    const bool pressed = active && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();

    Paint paint;
    // On the frame of a mouse release the item is no longer active; clicked keeps the active
    // colours for that frame.
    if (enabled && (active || keyboard_focus || clicked)) {
        paint.fill = style_color(ImGuiCol_ButtonActive);
        paint.border = style_color(ImGuiCol_SeparatorActive);
    } else if (enabled && hovered) {
        paint.fill = style_color(ImGuiCol_ButtonHovered);
        paint.border = style_color(ImGuiCol_SeparatorHovered);
    } else {
        paint.fill = idle_fill;
        paint.border = idle_border;
    }
    const GlassColors glass = glass_colors(paint.fill, pressed);
    paint.top = glass.top;
    paint.mid = glass.mid;
    paint.shade = glass.shade;
    // The disabled fill already equals idle_fill, so only the gradient and the border change here.
    if (!enabled) paint = faded(paint, idle_fill);

    draw.AddRect(min, max, to_imu32(paint.border), 8.0f, 0, 1.0f);
    splitter.SetCurrentChannel(&draw, 0);
    paint_background(draw, min, max, paint);
    splitter.Merge(&draw);
    return clicked;
}

}  // namespace gui
