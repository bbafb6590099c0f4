#pragma once
// Characters that arriving text holds and the window's fonts lack, noticed once each so that a
// font that has them can be looked for (gui/text/glyph_fallback.h).
#include <imgui.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

class MissingGlyphs {
  public:
    // Notes the characters of `text` that `font` would draw as U+FFFD. Text may arrive in pieces
    // that split a character: the start of one left at the end of a piece is finished by the
    // next. No font (before the first frame's fonts exist) notes nothing.
    void notice(std::string_view text, const ImFont* font);

    // The characters noticed since the last call, ascending, each only ever returned once.
    std::vector<char32_t> take_new();

  private:
    std::set<char32_t> seen_;
    std::vector<char32_t> new_;
    std::string unfinished_;  // the start of a character a piece ended in
};

}  // namespace gui
