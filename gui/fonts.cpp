/*
 * Loads font files from fixed system paths and bakes one ImGui font for each text style.
 * Definitions are built first: each family starts with the built-in font, and a system font that
 * can be read goes in front of it. Installing then walks the style table, looks up each style's
 * family and merges the family's fonts into one. Drawing code finds a style's font by its position
 * in the atlas, so the table, the enum and the atlas must keep the same order.
 */
#include "gui/fonts.h"

#include <fcntl.h>

#include <cstdio>

#include "platform/fd.h"

namespace gui {
namespace {

// Latin-1, Latin Extended-A and -B, Greek, Cyrillic, General Punctuation, box drawing, the check
// mark and the replacement character (which ImGui then shows for every missing glyph).
constexpr ImWchar glyph_ranges[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x0180, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF,
    0x2000, 0x206F, 0x2500, 0x257F, 0x2713, 0x2713, 0xFFFD, 0xFFFD, 0,
};

// The size is in pixels before the display scale is applied.
struct StyleFont {
    std::string_view family;
    float size;
};

// In TextStyle order, which is also the order of the fonts in the atlas.
constexpr std::array<StyleFont, static_cast<size_t>(TextStyle::Count)> style_fonts{{
    {proportional_family, 14.0f},  // Body, also buttons
    {proportional_family, 12.0f},  // Small
    {proportional_family, 13.0f},  // Badge
    {proportional_family, 18.0f},  // Heading
    {monospace_family, 13.0f},     // Monospace
    {italic_family, 12.0f},        // Italic
}};

bool read_file(const std::string& path, std::string& bytes) {
    platform::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return false;
    auto content = platform::read_to_end(file.get());
    // An empty file counts as unreadable, so the caller goes on to its next candidate; `bytes`
    // changes only on success.
    if (!content || content->empty()) return false;
    bytes = std::move(*content);
    return true;
}

void add_font(ImFontAtlas& atlas, const FontDefinitions& fonts, const std::string& name,
              float pixels, bool merge) {
    ImFontConfig config;
    // In merge mode ImGui adds the glyphs to the font added last instead of creating a new one,
    // and glyphs already there win. The first font of a family must therefore be added without it.
    config.MergeMode = merge;
    config.SizePixels = pixels;
    // ImGui keeps this pointer until the atlas is built, which is why the ranges are a constant at
    // namespace scope.
    config.GlyphRanges = glyph_ranges;
    auto data = fonts.font_data.find(name);
    // A name without file bytes, as the built-in font has, is drawn with ImGui's own font at the
    // same size and ranges.
    if (data == fonts.font_data.end()) {
        atlas.AddFontDefault(&config);
        return;
    }
    // The bytes belong to the definitions' map; an atlas that owned them would free memory it did
    // not allocate.
    config.FontDataOwnedByAtlas = false;
    snprintf(config.Name, sizeof(config.Name), "%s, %.0fpx", name.c_str(), pixels);
    // ImGui takes a mutable pointer but leaves the bytes alone when it does not own them.
    void* bytes = const_cast<char*>(data->second.data());
    atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(data->second.size()), pixels, &config,
                               glyph_ranges);
}

}  // namespace

FontDefinitions default_font_definitions() {
    FontDefinitions fonts;
    fonts.families[std::string(proportional_family)] = {std::string(builtin_font)};
    fonts.families[std::string(monospace_family)] = {std::string(builtin_font)};
    return fonts;
}

void add_system_font(FontDefinitions& fonts, std::string_view name, std::string_view family,
                     const std::array<std::string_view, 4>& candidates) {
    for (std::string_view candidate : candidates) {
        std::string bytes;
        if (!read_file(std::string(candidate), bytes)) continue;
        fonts.font_data.insert_or_assign(std::string(name), std::move(bytes));
        auto& list = fonts.families[std::string(family)];
        // Putting the name in front makes this font the preferred one and leaves the earlier
        // entries as fallbacks for glyphs it lacks.
        list.insert(list.begin(), std::string(name));
        return;
    }
}

FontDefinitions system_font_definitions() {
    FontDefinitions fonts = default_font_definitions();
    add_system_font(
        fonts, "system-proportional", proportional_family,
        {"/usr/share/fonts/noto/NotoSans-Regular.ttf",
         "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans.ttf"});
    add_system_font(fonts, "system-monospace", monospace_family,
                    {"/usr/share/fonts/noto/NotoSansMono-Regular.ttf",
                     "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",
                     "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                     "/usr/share/fonts/TTF/DejaVuSansMono.ttf"});
    // The copy must follow the proportional font and precede the italic one. With every font
    // found, the italic list becomes system-italic, system-proportional, builtin; without an
    // italic file, italic text is drawn upright. The lookup cannot throw, since the defaults
    // create the proportional family.
    fonts.families.insert_or_assign(std::string(italic_family),
                                    fonts.families.at(std::string(proportional_family)));
    add_system_font(fonts, "system-italic", italic_family,
                    {"/usr/share/fonts/noto/NotoSans-Italic.ttf",
                     "/usr/share/fonts/truetype/noto/NotoSans-Italic.ttf",
                     "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
                     "/usr/share/fonts/TTF/DejaVuSans-Oblique.ttf"});
    return fonts;
}

// Unscaled, unlike the baked size. `style` must be a real style, not Count, which lies past the
// table's end.
float text_size(TextStyle style) { return style_fonts[static_cast<size_t>(style)].size; }

void install_fonts(ImFontAtlas& atlas, const FontDefinitions& fonts, float display_scale) {
    atlas.Clear();
    for (const StyleFont& style : style_fonts) {
        auto family = fonts.families.find(style.family);
        const std::vector<std::string> builtin_only{std::string(builtin_font)};
        // The default definitions have no italic family, so that style ends up here. Every style
        // must yield a font, or the later ones would move to a wrong index.
        const auto& names = family != fonts.families.end() && !family->second.empty()
                                ? family->second
                                : builtin_only;
        // At a display scale of 1.5 the 18-pixel heading is baked at 27 pixels. Only the first
        // name creates a font; the others merge into it.
        for (size_t i = 0; i < names.size(); ++i)
            add_font(atlas, fonts, names[i], style.size * display_scale, i > 0);
    }
}

ImFont* font(TextStyle style) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    int index = static_cast<int>(style);
    // Merged fonts add no entry of their own, so an installed atlas holds exactly one font per
    // style. With another count the index could name a wrong font or none.
    if (atlas.Fonts.Size != static_cast<int>(TextStyle::Count)) return ImGui::GetFont();
    return atlas.Fonts[index];
}

}  // namespace gui
