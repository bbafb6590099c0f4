/*
 * Turns a theme id into a complete ImGui style. The id is looked up in a constant palette table,
 * the palette is expanded into border and widget-state colours by mixing, and both are written
 * into the style's slots together with the sizes. An unknown id gives null from the lookup but the
 * default theme when applied. Palettes are handed out as pointers or spans into the table, which
 * lives as long as the program, so callers may keep them.
 */
#include "gui/views/theme.h"

#include <array>

namespace gui {
namespace {

constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }

// Entries are positional and follow the field order of ThemePalette. Their order is also the menu
// order: the theme menu puts its separator before index 2, so the first two must stay the ordinary
// themes. The entry with the default id must remain, since callers dereference its lookup
// unchecked.
constexpr std::array<ThemePalette, 5> palettes{{
    {"light", "Light", true, rgb(245, 245, 245), rgb(255, 255, 255), rgb(240, 240, 240),
     rgb(20, 20, 20), rgb(110, 110, 110), rgb(48, 140, 230), rgb(235, 235, 235), white},
    {"dark", "Dark", false, rgb(45, 45, 45), rgb(30, 30, 30), rgb(60, 60, 60), rgb(240, 240, 240),
     rgb(135, 135, 135), rgb(42, 130, 218), rgb(45, 45, 45), white},
    {"green-phosphor", "Green Phosphor", false, rgb(5, 18, 8), rgb(0, 10, 2), rgb(8, 30, 12),
     rgb(93, 255, 127), rgb(44, 128, 62), rgb(35, 170, 75), rgb(8, 30, 12), rgb(0, 10, 2)},
    {"amber-crt", "Amber CRT", false, rgb(24, 13, 0), rgb(12, 7, 0), rgb(42, 25, 4),
     rgb(255, 191, 64), rgb(145, 99, 25), rgb(205, 120, 20), rgb(42, 25, 4), rgb(12, 7, 0)},
    {"classic-blue", "Classic Blue", false, rgb(0, 20, 92), rgb(0, 8, 55), rgb(0, 34, 125),
     rgb(225, 232, 255), rgb(125, 145, 200), rgb(70, 130, 255), rgb(0, 34, 125), rgb(0, 8, 55)},
}};

void set(ImGuiStyle& style, ImGuiCol slot, Color color) { style.Colors[slot] = to_imvec4(color); }

}  // namespace

std::span<const ThemePalette> theme_palettes() { return palettes; }

// The match is exact and case-sensitive. Callers have to handle null, usually by looking up the
// default id instead.
const ThemePalette* find_theme_palette(std::string_view id) {
    for (const ThemePalette& palette : palettes)
        if (palette.id == id) return &palette;
    return nullptr;
}

Theme derive_theme(const ThemePalette& p) {
    Theme theme{};
    // Only the address is kept, so the palette must outlive the Theme; a temporary would leave it
    // dangling.
    theme.palette = &p;
    theme.border = mix(p.surface, p.text, 0.05f);
    theme.border_strong = mix(p.surface, p.text, 0.13f);
    theme.hover_fill = mix(p.surface, p.accent, 0.035f);
    theme.open_fill = mix(p.surface, p.accent, 0.05f);
    theme.active_fill = mix(p.surface, p.accent, 0.08f);
    // The order in these triples is fill, weak fill, border. Only the noninteractive and open
    // states have two different fills, so for them it matters which one a style slot reads.
    theme.noninteractive = {p.deep, p.surface, theme.border};
    theme.inactive = {p.surface, p.surface, theme.border};
    theme.hovered = {theme.hover_fill, theme.hover_fill, theme.border_strong};
    theme.active = {theme.active_fill, theme.active_fill, theme.border_strong};
    theme.open = {theme.open_fill, p.surface, theme.border_strong};
    return theme;
}

void apply_theme(std::string_view id) { apply_theme(ImGui::GetStyle(), id); }

// Call this with no style colours or variables pushed on the target style, because a later pop
// would write the old theme's values back over the new ones.
void apply_theme(ImGuiStyle& style, std::string_view id) {
    const ThemePalette* palette = find_theme_palette(id);
    if (!palette) palette = find_theme_palette(default_theme_id);
    const ThemePalette& p = *palette;
    const Theme theme = derive_theme(p);

    // Resetting first drops everything the previous theme set. The base colours chosen next fill
    // the slots that are not assigned below, so they must come before those assignments.
    style = ImGuiStyle();
    if (p.light_base)
        ImGui::StyleColorsLight(&style);
    else
        ImGui::StyleColorsDark(&style);

    // Windows, panels and popups.
    set(style, ImGuiCol_WindowBg, p.background);
    set(style, ImGuiCol_PopupBg, p.background);
    set(style, ImGuiCol_MenuBarBg, p.background);
    set(style, ImGuiCol_Border, theme.border);
    set(style, ImGuiCol_BorderShadow, transparent);
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.WindowRounding = 10.0f;
    style.PopupRounding = 8.0f;
    style.ChildRounding = 0.0f;
    // Black at 20/255, about 8 percent opacity, so the window behind a dialog is only slightly
    // dimmed.
    style.Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 20.0f / 255.0f);

    // Extreme background: text fields and scroll wells.
    set(style, ImGuiCol_FrameBg, p.deep);
    set(style, ImGuiCol_ScrollbarBg, p.deep);
    set(style, ImGuiCol_TextSelectedBg, p.accent);
    set(style, ImGuiCol_NavHighlight, p.accent);  // the ring around the control with keyboard focus
    set(style, ImGuiCol_TableRowBgAlt, p.faint);

    // Widget states: ImGui keeps one fill per state, which is the theme's weak fill. The border
    // of each state lives in the separator slots, the only per-state stroke colours ImGui has:
    // idle Separator, hovered SeparatorHovered, pressed SeparatorActive.
    set(style, ImGuiCol_Text, p.text);
    set(style, ImGuiCol_TextDisabled, p.muted);
    set(style, ImGuiCol_Button, theme.inactive.weak_fill);
    set(style, ImGuiCol_ButtonHovered, theme.hovered.weak_fill);
    set(style, ImGuiCol_ButtonActive, theme.active.weak_fill);
    set(style, ImGuiCol_FrameBgHovered, theme.hovered.fill);
    set(style, ImGuiCol_FrameBgActive, theme.active.fill);
    set(style, ImGuiCol_Header, theme.open.fill);
    set(style, ImGuiCol_HeaderHovered, theme.hovered.fill);
    set(style, ImGuiCol_HeaderActive, theme.active.fill);
    set(style, ImGuiCol_Separator, theme.noninteractive.border);
    set(style, ImGuiCol_SeparatorHovered, theme.hovered.border);
    set(style, ImGuiCol_SeparatorActive, theme.active.border);
    // With a border size above zero ImGui outlines framed widgets in the Border colour; the
    // transparent BorderShadow keeps that to a single line.
    style.FrameBorderSize = 1.0f;
    style.FrameRounding = 6.0f;
    style.GrabRounding = 6.0f;
    style.TabRounding = 6.0f;

    // The main view repeats this 6 as its own constant when it reserves room at the bottom (24 + 6
    // + 28 = 58), so change both together.
    style.ItemSpacing = ImVec2(6.0f, 6.0f);
    // Frame height is the font size plus twice the vertical padding: a 14-pixel font gives 22,
    // which ordinary_button raises to the minimum of 24.
    style.FramePadding = ImVec2(8.0f, 4.0f);
}

}  // namespace gui
