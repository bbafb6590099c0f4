// Package output drawn in the output area as the window draws it: with the desktop's fonts, and
// with fallback fonts baked for the characters those lack. Progress bars, spinners, arrows and
// check marks get their own glyphs on a plain Debian machine and on a GNOME or KDE desktop whose
// Noto fonts come first, and only characters that no font of the machine has come out as U+FFFD.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gui/text/fonts.h"
#include "gui/text/missing_glyphs.h"
#include "gui/widgets/output_view.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/font_world.h"
#include "tests/unit/gui_main_view_support.h"

namespace {

// How many glyphs of `c` the output area drew in the last frame: each glyph is one quad whose
// top-left corner carries the glyph's top-left texture coordinates.
int drawn_count(ImWchar c) {
    const ImFontGlyph* glyph = gui::font(gui::TextStyle::Monospace)->FindGlyphNoFallback(c);
    if (!glyph) return 0;
    const ImDrawList& list = *gui_test::window_named(gui::output_area_id)->DrawList;
    int count = 0;
    for (const ImDrawVert& vertex : list.VtxBuffer)
        count += vertex.uv.x == glyph->U0 && vertex.uv.y == glyph->V0;
    return count;
}

// A snap refresh with a braille spinner, a pacman-style bar, an apt arrow, check marks, and a
// package description in Chinese and Thai.
const char* const package_output =
    "\u28fe Refreshing snaps\n"
    "core [\u2588\u2588\u2588\u2592\u2591\u2591] 50%\n"
    "Get:1 http://deb.example bookworm \u2192 main\n"
    "\u2713 done \u2717 failed\n"
    "Description: \u4e2d\u6587 \u0e44\u0e17\n";

struct Desktop {
    const char* name;
    const fixtures::FontSet& fonts;
    const char* monospace_file;  // below /usr/share/fonts: the output font's first file
    int replacements;            // characters that no font of the set has
};

class OutputGlyphCoverage : public ::testing::TestWithParam<Desktop> {};

TEST_P(OutputGlyphCoverage, PackageOutputSymbolsAreDrawnAndOnlyMissingOnesAsReplacement) {
    fixtures::in_font_world(GetParam().fonts, [] {
        // What the window does when output arrives: the characters its fonts lack are noticed,
        // and the fonts are baked again with the desktop's fonts that have them.
        gui::MissingGlyphs missing;
        std::vector<char32_t> lacking;
        {
            gui_test::HeadlessImGui plain("dark", ImVec2(600, 400), gui::system_font_definitions());
            missing.notice(package_output, gui::font(gui::TextStyle::Monospace));
            lacking = missing.take_new();
        }
        gui::FontDefinitions fonts = gui::system_font_definitions();
        ASSERT_TRUE(fonts.font_data.contains("system-monospace"));
        EXPECT_TRUE(fonts.font_data.at("system-monospace").file.bytes() ==
                    fixtures::read_file(fixtures::font_world(GetParam().fonts) +
                                        "/usr/share/fonts/" + GetParam().monospace_file))
            << "the output font is not baked from " << GetParam().monospace_file;
        gui::add_fallback_fonts(fonts, lacking);
        gui_test::HeadlessImGui imgui("dark", ImVec2(600, 400), std::move(fonts));
        gui::OutputText text;
        gui::OutputView view;
        gui_test::Script script(imgui, [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            view.draw(text, 580, 380, IM_COL32_WHITE);
            ImGui::End();
        });
        text.append(package_output);
        script.frames(2);

        struct Row {
            ImWchar c;
            int count;
        };
        for (Row row : {Row{0x28FE, 1},
                        {0x2588, 3},
                        {0x2592, 1},
                        {0x2591, 2},
                        {0x2192, 1},
                        {0x2713, 1},
                        {0x2717, 1},
                        {0x4E2D, 1},
                        {'D', 1}})
            EXPECT_EQ(drawn_count(row.c), row.count) << std::hex << row.c;
        EXPECT_EQ(drawn_count(0xFFFD), GetParam().replacements);
    });
}

INSTANTIATE_TEST_SUITE_P(Desktops, OutputGlyphCoverage,
                         ::testing::Values(
                             // DejaVu and Noto CJK: Thai is in none of them.
                             Desktop{"Debian", fixtures::debian_test_fonts(),
                                     "truetype/dejavu/DejaVuSansMono.ttf", 2},
                             // Noto Sans Mono first, which lacks the symbols: they come from the
                             // fallback fonts, and Noto has Thai too.
                             Desktop{"NotoDesktop", fixtures::noto_desktop_fonts(),
                                     "truetype/noto/NotoSansMono-Regular.ttf", 0}),
                         [](const auto& generated) { return std::string(generated.param.name); });

}  // namespace
