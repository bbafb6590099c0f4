#pragma once
// The five colour themes: a seven-colour palette each, the colours derived from it, and the
// mapping of both onto the ImGui style.
#include <span>
#include <string_view>

#include "gui/widgets/color.h"

namespace gui {

struct ThemePalette {
    std::string_view id;
    std::string_view label;
    bool light_base;  // start from ImGui's light style instead of the dark one
    Color background;
    Color deep;
    Color surface;
    Color text;
    Color muted;
    Color accent;
    Color faint;
    Color selection_stroke;
};

struct WidgetColors {
    Color fill;
    Color weak_fill;
    Color border;
};

// A palette with everything derived from it.
struct Theme {
    const ThemePalette* palette;
    Color border;         // mix(surface, text, 0.05)
    Color border_strong;  // mix(surface, text, 0.13)
    Color hover_fill;     // mix(surface, accent, 0.035)
    Color open_fill;      // mix(surface, accent, 0.05)
    Color active_fill;    // mix(surface, accent, 0.08)
    WidgetColors noninteractive;
    WidgetColors inactive;
    WidgetColors hovered;
    WidgetColors active;
    WidgetColors open;
};

inline constexpr std::string_view default_theme_id = "light";

// All themes in menu order.
std::span<const ThemePalette> theme_palettes();

// The palette with this id, or nothing.
const ThemePalette* find_theme_palette(std::string_view id);

Theme derive_theme(const ThemePalette& palette);

// Replaces the style of the current ImGui context with the theme's (an unknown id counts as the
// default theme).
void apply_theme(std::string_view id);

// The same, into a given style.
void apply_theme(ImGuiStyle& style, std::string_view id);

// Sizes the theme sets that ImGui's style has no field for.
inline constexpr float min_interactive_size = 24.0f;

}  // namespace gui
