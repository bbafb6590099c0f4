#include "gui/text/font_coverage.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace gui {
namespace {

constexpr unsigned first_code_point = 0x20;
constexpr unsigned last_code_point = 0xFFFF;  // ImWchar is 16 bits wide

using Span = std::pair<unsigned, unsigned>;  // inclusive

class FontBytes {
  public:
    explicit FontBytes(std::string_view file)
        : bytes_(reinterpret_cast<const unsigned char*>(file.data())), size_(file.size()) {}

    bool inside(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    uint32_t u16(uint64_t offset) const { return bytes_[offset] << 8 | bytes_[offset + 1]; }
    uint32_t u32(uint64_t offset) const { return u16(offset) << 16 | u16(offset + 2); }

  private:
    const unsigned char* bytes_;
    uint64_t size_;
};

// stb_truetype reads the table directory and the tables it lists without checking them against
// the file's size: a font is read only when all of them lie inside the file.
bool tables_inside(const FontBytes& bytes, uint64_t font_start) {
    if (!bytes.inside(font_start, 12)) return false;
    const uint64_t tables = bytes.u16(font_start + 4);
    if (!bytes.inside(font_start + 12, tables * 16)) return false;
    for (uint64_t i = 0; i < tables; ++i) {
        const uint64_t record = font_start + 12 + i * 16;
        if (!bytes.inside(bytes.u32(record + 8), bytes.u32(record + 12))) return false;
    }
    return true;
}

// The spans of code points that the character map's segments or groups declare; a glyph index
// of 0 inside them still means "no glyph". Other map formats are searched over the whole range.
std::vector<Span> declared_spans(const FontBytes& bytes, uint64_t map) {
    const std::vector<Span> everything{{first_code_point, last_code_point}};
    if (!bytes.inside(map, 16)) return {};
    const uint32_t format = bytes.u16(map);
    std::vector<Span> spans;
    if (format == 4) {
        const uint64_t segments = bytes.u16(map + 6) / 2;
        const uint64_t ends = map + 14, starts = ends + segments * 2 + 2;
        if (!bytes.inside(map, 16 + segments * 8)) return {};
        for (uint64_t i = 0; i < segments; ++i)
            spans.emplace_back(bytes.u16(starts + i * 2), bytes.u16(ends + i * 2));
    } else if (format == 12 || format == 13) {
        const uint64_t groups = bytes.u32(map + 12);
        if (!bytes.inside(map + 16, groups * 12)) return {};
        for (uint64_t i = 0; i < groups; ++i) {
            const uint64_t group = map + 16 + i * 12;
            spans.emplace_back(bytes.u32(group), bytes.u32(group + 4));
        }
    } else {
        if (!bytes.inside(map, bytes.u16(map + 2))) return {};
        return everything;
    }
    std::sort(spans.begin(), spans.end());
    return spans;
}

}  // namespace

CodeRanges covered_code_points(std::string_view font_file, int face) {
    const FontBytes bytes(font_file);
    const auto* data = reinterpret_cast<const unsigned char*>(font_file.data());
    // The collection header or the table directory's start, which stb_truetype reads unchecked.
    const bool collection = font_file.starts_with("ttcf");
    if (face < 0 || !bytes.inside(0, collection ? 16 + 4 * static_cast<uint64_t>(face) : 12))
        return {};
    const int font_start = stbtt_GetFontOffsetForIndex(data, face);
    stbtt_fontinfo font;
    if (font_start < 0 || !tables_inside(bytes, static_cast<uint64_t>(font_start)) ||
        !stbtt_InitFont(&font, data, font_start) || font.index_map == 0)
        return {};

    CodeRanges ranges;
    unsigned next = first_code_point;  // spans may overlap; each code point is added once
    for (auto [first, last] : declared_spans(bytes, static_cast<uint64_t>(font.index_map))) {
        for (unsigned code_point = std::max(first, next);
             code_point <= std::min(last, last_code_point); ++code_point) {
            if (stbtt_FindGlyphIndex(&font, static_cast<int>(code_point)) == 0) continue;
            if (!ranges.empty() && ranges.back() + 1u == code_point) {
                ranges.back() = static_cast<ImWchar>(code_point);
            } else {
                ranges.push_back(static_cast<ImWchar>(code_point));
                ranges.push_back(static_cast<ImWchar>(code_point));
            }
        }
        next = std::max(next, std::min(last, last_code_point) + 1);
    }
    return ranges;
}

CodeRanges intersect(const CodeRanges& a, const CodeRanges& b) {
    CodeRanges both;
    size_t i = 0, j = 0;
    while (i + 1 < a.size() && j + 1 < b.size()) {
        const ImWchar first = std::max(a[i], b[j]), last = std::min(a[i + 1], b[j + 1]);
        if (first <= last) {
            both.push_back(first);
            both.push_back(last);
        }
        // The range that ends first has nothing more in common with the other list.
        if (a[i + 1] < b[j + 1])
            i += 2;
        else
            j += 2;
    }
    return both;
}

}  // namespace gui
