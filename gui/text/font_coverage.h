#pragma once
// Which characters a font file draws, read from its character map, so that only those are baked.
#include <imgui.h>

#include <string_view>
#include <vector>

namespace gui {

// Inclusive ranges of code points in ascending order, each pair [first, last], in the form ImGui
// takes as glyph ranges once a 0 is appended.
using CodeRanges = std::vector<ImWchar>;

// The code points from U+0020 up to U+FFFF that font `face` of `font_file` (0 for a file that is
// not a collection) maps to a glyph of its own. Empty when the bytes are not a font whose tables
// lie inside them.
CodeRanges covered_code_points(std::string_view font_file, int face = 0);

// The code points that lie in both.
CodeRanges intersect(const CodeRanges& a, const CodeRanges& b);

}  // namespace gui
