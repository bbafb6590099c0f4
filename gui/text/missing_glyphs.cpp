#include "gui/text/missing_glyphs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/utf8.h"

namespace gui {
namespace {

// ImGui's characters are 16 bits wide here: beyond them lies nothing a font could be baked for.
constexpr char32_t last_drawable = 0xFFFF;

void note(char32_t code_point, const ImFont& font, std::set<char32_t>& seen,
          std::vector<char32_t>& fresh) {
    if (code_point > last_drawable || code_point == 0xFFFD) return;
    if (font.FindGlyphNoFallback(static_cast<ImWchar>(code_point))) return;
    if (seen.insert(code_point).second) fresh.push_back(code_point);
}

// Output is mostly ASCII, and all of it passes here: skipped eight bytes at a time.
size_t first_non_ascii(std::string_view text, size_t i) {
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080u) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

}  // namespace

void MissingGlyphs::notice(std::string_view text, const ImFont* font) {
    if (!font) return;
    if (!unfinished_.empty()) {
        const std::string head = unfinished_ + std::string(text.substr(0, 3));
        size_t length = 0;
        const char32_t code_point = platform::decode_utf8(head, 0, length);
        if (code_point != 0xFFFD && length > unfinished_.size()) {
            note(code_point, *font, seen_, new_);
            text.remove_prefix(length - unfinished_.size());
        }
        unfinished_.clear();
    }
    for (size_t i = 0; i < text.size();) {
        i = first_non_ascii(text, i);
        if (i == text.size()) break;
        size_t length = 0;
        const char32_t code_point = platform::decode_utf8(text, i, length);
        if (code_point == 0xFFFD && i + length == text.size() && length < 4) {
            unfinished_ = text.substr(i);  // perhaps a character that the next piece finishes
            break;
        }
        note(code_point, *font, seen_, new_);
        i += length;
    }
}

std::vector<char32_t> MissingGlyphs::take_new() {
    std::vector<char32_t> taken = std::move(new_);
    new_.clear();
    std::ranges::sort(taken);
    return taken;
}

}  // namespace gui
