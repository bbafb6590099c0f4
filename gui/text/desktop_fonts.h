#pragma once
// The desktop's own choice of fonts, asked of fontconfig wherever a distribution keeps its font
// files. libfontconfig is loaded when first asked, not linked: a system without it still starts
// the window, and one whose fonts lie where the window looks first never loads it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

struct FontLocation {
    std::string path;
    int face = 0;  // which font of a collection file
};

// The best match for a fontconfig pattern such as "sans-serif", "monospace" or
// "sans-serif:italic"; none without fontconfig or without any font.
std::optional<FontLocation> desktop_font(std::string_view pattern);

// Fonts that draw `code_points` (ascending, no repeats), best first, each with the code points it
// is the first of them to have. Code points no font has are in none of them.
struct CoveringFont {
    FontLocation location;
    std::vector<char32_t> code_points;
};
std::vector<CoveringFont> fonts_covering(const std::vector<char32_t>& code_points);

}  // namespace gui
