#pragma once
// Font families and the fonts baked from them. A family is an ordered list of font names; the
// first font of a list that has a glyph draws it. The built-in ImGui font stands behind the system
// fonts for what they lack, and stands alone where no system font file can be read.
#include <imgui.h>

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

inline constexpr std::string_view proportional_family = "proportional";
inline constexpr std::string_view monospace_family = "monospace";
inline constexpr std::string_view italic_family = "system-italic";
inline constexpr std::string_view builtin_font = "builtin";

struct FontDefinitions {
    // Font name -> file bytes; the built-in font has no entry.
    std::map<std::string, std::string, std::less<>> font_data;
    std::map<std::string, std::vector<std::string>, std::less<>> families;
};

// The built-in font alone in the proportional and monospace families.
FontDefinitions default_font_definitions();

// Registers the first of `candidates` that can be read completely under `name` and puts `name`
// first in `family`'s list; nothing changes when none can be read.
void add_system_font(FontDefinitions& fonts, std::string_view name, std::string_view family,
                     const std::array<std::string_view, 4>& candidates);

// The defaults plus the system proportional, monospace and italic fonts, the italic family
// starting as a copy of the proportional one.
FontDefinitions system_font_definitions();

// Text styles the window draws with, each one baked font.
enum class TextStyle { Body, Small, Badge, Heading, Monospace, Italic, Count };

inline constexpr TextStyle button_text_style = TextStyle::Body;

float text_size(TextStyle style);

// Replaces the fonts of `atlas` with one font per text style, baked at its size times
// `display_scale` (set io.FontGlobalScale to 1 / display_scale). The body font comes first and is
// the default. `fonts` must outlive the atlas: the atlas reads the file bytes where they are.
void install_fonts(ImFontAtlas& atlas, const FontDefinitions& fonts, float display_scale);

// The baked font of a style in the current context; the default font where none was installed.
ImFont* font(TextStyle style);

}  // namespace gui
