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

#include "gui/text/font_coverage.h"
#include "platform/mapped_file.h"

namespace gui {

inline constexpr std::string_view proportional_family = "proportional";
inline constexpr std::string_view monospace_family = "monospace";
inline constexpr std::string_view italic_family = "system-italic";
inline constexpr std::string_view builtin_font = "builtin";

// Which characters a text style may have to show.
enum class Repertoire {
    Output,     // anything a program prints: every character a font has
    Text,       // labels that show outside text (names, paths, error texts): letters of the
                // Latin, Greek and Cyrillic scripts, punctuation, arrows, check marks
    FixedText,  // headings, the credit row and badges, which show only the program's own texts
    Count
};

// A font file and, for each repertoire, the glyph ranges baked from it, each ending in the 0 that
// ImGui expects.
struct SystemFont {
    platform::MappedFile file;
    int face = 0;  // which font of a collection file
    std::array<CodeRanges, static_cast<size_t>(Repertoire::Count)> ranges;
};

struct FontDefinitions {
    // Font name -> font file; the built-in font has no entry.
    std::map<std::string, SystemFont, std::less<>> font_data;
    std::map<std::string, std::vector<std::string>, std::less<>> families;
    // Fonts found for characters no family has, in font_data with only those characters; they
    // stand behind every family of the styles that show outside text.
    std::vector<std::string> fallbacks;
};

// The built-in font alone in the proportional and monospace families.
FontDefinitions default_font_definitions();

// Registers the first of `candidates` that can be read completely and holds a font under `name`
// and puts `name` first in `family`'s list; nothing changes when none can be read.
void add_system_font(FontDefinitions& fonts, std::string_view name, std::string_view family,
                     const std::array<std::string, 4>& candidates);

// Registers the font `face` of the file at `path` under `name` and puts `name` first in
// `family`'s list; false, with nothing changed, when the file cannot be read or holds no font.
bool add_font_file(FontDefinitions& fonts, std::string_view name, std::string_view family,
                   const std::string& path, int face);

// Where none of the fixed candidates was found for `name`, adds the desktop's best match for the
// fontconfig `pattern` (see desktop_fonts.h) in the same way.
void add_desktop_font(FontDefinitions& fonts, std::string_view name, std::string_view family,
                      std::string_view pattern);

// The defaults plus the system proportional, monospace and italic fonts, the italic family
// starting as a copy of the proportional one. Each is the first fixed candidate file that can be
// read (below the test font root of test_font_root.h, where one is set) or, without one, the
// desktop's own choice.
FontDefinitions system_font_definitions();

// Adds as fallbacks the desktop's fonts that have any of `code_points` (ascending), each for the
// ones it is the best font for.
void add_fallback_fonts(FontDefinitions& fonts, const std::vector<char32_t>& code_points);

// Reads the system fonts and fallback fonts for `extra_code_points`, installs them in `atlas`
// (see install_fonts), bakes the atlas's pixels and lets the font files go. Touches no ImGui
// context, so it may run on another thread while the context is left alone.
void bake_system_fonts(ImFontAtlas& atlas, float display_scale,
                       const std::vector<char32_t>& extra_code_points = {});

// Text styles the window draws with, each one baked font.
enum class TextStyle { Body, Small, Badge, Heading, Monospace, Italic, Count };

inline constexpr TextStyle button_text_style = TextStyle::Body;

float text_size(TextStyle style);

// Replaces the fonts of `atlas` with one font per text style, baked at its size times
// `display_scale` (set io.FontGlobalScale to 1 / display_scale). The body font comes first and is
// the default. Each font bakes every glyph its family's files have of the characters its style
// shows; the output's monospace font also takes what the monospace files lack from the
// proportional ones. `fonts` must outlive the atlas's input data: the atlas reads the file bytes
// and ranges where they are (ImFontAtlas::ClearInputData lets them go once it is built).
void install_fonts(ImFontAtlas& atlas, const FontDefinitions& fonts, float display_scale);

// The baked font of a style in the current context; the default font where none was installed.
ImFont* font(TextStyle style);

}  // namespace gui
