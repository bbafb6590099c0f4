#include "gui/text/fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/text/desktop_fonts.h"
#include "gui/text/test_font_root.h"

namespace gui {
namespace {

// The characters of Repertoire::Text and Repertoire::FixedText, with the replacement character,
// which ImGui then draws for every missing glyph.
const CodeRanges text_ranges = {
    0x0020, 0x007E, 0x00A0, 0x024F, 0x0370, 0x052F, 0x1E00, 0x1EFF, 0x2000, 0x206F,
    0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x21FF, 0x2713, 0x2718, 0xFFFD, 0xFFFD,
};
const CodeRanges fixed_text_ranges = {
    0x0020, 0x007E, 0x00A0, 0x00FF, 0x2010, 0x2027, 0xFFFD, 0xFFFD,
};

struct StyleFont {
    std::string_view family;
    float size;
    Repertoire repertoire;
};

// In TextStyle order, which is also the order of the fonts in the atlas.
constexpr std::array<StyleFont, static_cast<size_t>(TextStyle::Count)> style_fonts{{
    {proportional_family, 14.0f, Repertoire::Text},       // Body, also buttons
    {proportional_family, 12.0f, Repertoire::Text},       // Small
    {proportional_family, 13.0f, Repertoire::FixedText},  // Badge
    {proportional_family, 18.0f, Repertoire::FixedText},  // Heading
    {monospace_family, 13.0f, Repertoire::Output},        // Monospace
    {italic_family, 12.0f, Repertoire::FixedText},        // Italic
}};

CodeRanges terminated(CodeRanges ranges) {
    ranges.push_back(0);
    return ranges;
}

void add_font(ImFontAtlas& atlas, const FontDefinitions& fonts, const std::string& name,
              float pixels, bool merge, Repertoire repertoire) {
    ImFontConfig config;
    config.MergeMode = merge;
    config.SizePixels = pixels;
    auto data = fonts.font_data.find(name);
    if (data == fonts.font_data.end()) {
        atlas.AddFontDefault(&config);  // its own Latin-1 ranges
        return;
    }
    const SystemFont& font = data->second;
    config.FontNo = font.face;
    // Glyphs are baked at the display's pixel size and drawn one to one: placed on whole pixels,
    // they need no oversampling, which would triple the atlas's width.
    config.OversampleH = config.OversampleV = 1;
    config.PixelSnapH = true;
    snprintf(config.Name, sizeof(config.Name), "%s, %.0fpx", name.c_str(), pixels);
    // ImGui 1.86 copies font data it does not own; handed over as owned, the bytes are used where
    // they lie, and the atlas is then told that they are not its own to free.
    config.FontDataOwnedByAtlas = true;
    const std::string_view file = font.file.bytes();
    void* bytes = const_cast<char*>(file.data());  // read only: the mapping is not writable
    atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(file.size()), pixels, &config,
                               font.ranges[static_cast<size_t>(repertoire)].data());
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
}

// The fonts a style is baked from, first to last. The output font puts the proportional files
// behind the monospace ones, before the built-in font, for the characters monospace files lack.
std::vector<std::string> font_chain(const FontDefinitions& fonts, const StyleFont& style) {
    auto list_of = [&fonts](std::string_view family) {
        auto found = fonts.families.find(family);
        if (found == fonts.families.end() || found->second.empty())
            return std::vector<std::string>{std::string(builtin_font)};
        return found->second;
    };
    std::vector<std::string> chain = list_of(style.family);
    if (style.repertoire != Repertoire::FixedText) {
        // Behind the family's own files; never first, whose metrics the whole font takes.
        auto at = std::ranges::find(chain, builtin_font);
        if (at == chain.begin()) ++at;
        chain.insert(at, fonts.fallbacks.begin(), fonts.fallbacks.end());
    }
    if (style.repertoire != Repertoire::Output) return chain;
    for (const std::string& name : list_of(proportional_family)) {
        if (!fonts.font_data.contains(name) || std::ranges::find(chain, name) != chain.end())
            continue;
        auto builtin = std::ranges::find(chain, builtin_font);
        chain.insert(builtin, name);
    }
    return chain;
}

}  // namespace

FontDefinitions default_font_definitions() {
    FontDefinitions fonts;
    fonts.families[std::string(proportional_family)] = {std::string(builtin_font)};
    fonts.families[std::string(monospace_family)] = {std::string(builtin_font)};
    return fonts;
}

bool add_font_file(FontDefinitions& fonts, std::string_view name, std::string_view family,
                   const std::string& path, int face) {
    auto file = platform::MappedFile::open(path);
    if (!file) return false;
    CodeRanges all = covered_code_points(file->bytes(), face);
    if (all.empty()) return false;  // not a font that can be read
    SystemFont font{std::move(*file), face, {}};
    font.ranges[static_cast<size_t>(Repertoire::Text)] = terminated(intersect(all, text_ranges));
    font.ranges[static_cast<size_t>(Repertoire::FixedText)] =
        terminated(intersect(all, fixed_text_ranges));
    font.ranges[static_cast<size_t>(Repertoire::Output)] = terminated(std::move(all));
    fonts.font_data.insert_or_assign(std::string(name), std::move(font));
    auto& list = fonts.families[std::string(family)];
    list.insert(list.begin(), std::string(name));
    return true;
}

void add_system_font(FontDefinitions& fonts, std::string_view name, std::string_view family,
                     const std::array<std::string, 4>& candidates) {
    for (const std::string& candidate : candidates)
        if (add_font_file(fonts, name, family, candidate, 0)) return;
}

void add_desktop_font(FontDefinitions& fonts, std::string_view name, std::string_view family,
                      std::string_view pattern) {
    if (fonts.font_data.contains(name)) return;
    if (auto location = desktop_font(pattern))
        add_font_file(fonts, name, family, location->path, location->face);
}

FontDefinitions system_font_definitions() {
    const char* test_root = std::getenv(test_font_root_variable);
    auto below_root = [root = std::string(test_root ? test_root : "")](
                          const std::array<std::string_view, 4>& paths) {
        std::array<std::string, 4> candidates;
        std::ranges::transform(paths, candidates.begin(),
                               [&root](std::string_view path) { return root + std::string(path); });
        return candidates;
    };
    FontDefinitions fonts = default_font_definitions();
    add_system_font(fonts, "system-proportional", proportional_family,
                    below_root({"/usr/share/fonts/noto/NotoSans-Regular.ttf",
                                "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                                "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                "/usr/share/fonts/TTF/DejaVuSans.ttf"}));
    add_desktop_font(fonts, "system-proportional", proportional_family, "sans-serif");
    add_system_font(fonts, "system-monospace", monospace_family,
                    below_root({"/usr/share/fonts/noto/NotoSansMono-Regular.ttf",
                                "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",
                                "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                "/usr/share/fonts/TTF/DejaVuSansMono.ttf"}));
    add_desktop_font(fonts, "system-monospace", monospace_family, "monospace");
    fonts.families.insert_or_assign(std::string(italic_family),
                                    fonts.families.at(std::string(proportional_family)));
    add_system_font(fonts, "system-italic", italic_family,
                    below_root({"/usr/share/fonts/noto/NotoSans-Italic.ttf",
                                "/usr/share/fonts/truetype/noto/NotoSans-Italic.ttf",
                                "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
                                "/usr/share/fonts/TTF/DejaVuSans-Oblique.ttf"}));
    add_desktop_font(fonts, "system-italic", italic_family, "sans-serif:italic");
    return fonts;
}

float text_size(TextStyle style) { return style_fonts[static_cast<size_t>(style)].size; }

void install_fonts(ImFontAtlas& atlas, const FontDefinitions& fonts, float display_scale) {
    atlas.Clear();
    // GL takes textures of any height; a power of two would leave up to half of it empty.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    for (const StyleFont& style : style_fonts) {
        const std::vector<std::string> chain = font_chain(fonts, style);
        for (size_t i = 0; i < chain.size(); ++i)
            add_font(atlas, fonts, chain[i], style.size * display_scale, i > 0, style.repertoire);
    }
}

void add_fallback_fonts(FontDefinitions& fonts, const std::vector<char32_t>& code_points) {
    for (const CoveringFont& covering : fonts_covering(code_points)) {
        auto file = platform::MappedFile::open(covering.location.path);
        if (!file) continue;
        // What the font maps among the characters fontconfig says it has.
        CodeRanges wanted;
        for (char32_t code_point : covering.code_points) {
            const auto character = static_cast<ImWchar>(code_point);
            if (!wanted.empty() && wanted.back() + 1 == character)
                wanted.back() = character;
            else
                wanted.insert(wanted.end(), {character, character});
        }
        CodeRanges ranges =
            intersect(covered_code_points(file->bytes(), covering.location.face), wanted);
        if (ranges.empty()) continue;
        ranges.push_back(0);
        SystemFont font{std::move(*file), covering.location.face, {}};
        font.ranges.fill(ranges);
        const std::string name = "fallback-" + std::to_string(fonts.fallbacks.size() + 1);
        fonts.font_data.insert_or_assign(name, std::move(font));
        fonts.fallbacks.push_back(name);
    }
}

void bake_system_fonts(ImFontAtlas& atlas, float display_scale,
                       const std::vector<char32_t>& extra_code_points) {
    FontDefinitions fonts = system_font_definitions();
    if (!extra_code_points.empty()) add_fallback_fonts(fonts, extra_code_points);
    install_fonts(atlas, fonts, display_scale);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    atlas.ClearInputData();  // the only reader of the file bytes and ranges
}

ImFont* font(TextStyle style) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    int index = static_cast<int>(style);
    if (atlas.Fonts.Size != static_cast<int>(TextStyle::Count)) return ImGui::GetFont();
    return atlas.Fonts[index];
}

}  // namespace gui
