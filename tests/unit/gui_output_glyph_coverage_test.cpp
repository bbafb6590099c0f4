// Package output drawn in the output area with the system fonts: progress bars, spinners and
// arrows get their own glyphs, and only characters that no system font has come out as U+FFFD.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gui/text/fonts.h"
#include "gui/widgets/output_view.h"
#include "tests/fixtures/files.h"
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

TEST(OutputGlyphCoverage, PackageOutputSymbolsAreDrawnAndOnlyMissingOnesAsReplacement) {
    gui::FontDefinitions fonts = gui::system_font_definitions();
    if (!fonts.font_data.contains("system-monospace")) {
        if (fixtures::in_ci()) FAIL() << "no system monospace font (fonts-dejavu-core)";
        GTEST_SKIP() << "no system monospace font";
    }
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
    // A snap refresh with a braille spinner, a pacman-style bar, an apt arrow, a check mark, and
    // a package description in Chinese and Thai, which no DejaVu font has.
    text.append("\u28fe Refreshing snaps\n");
    text.append("core [\u2588\u2588\u2588\u2592\u2591\u2591] 50%\n");
    text.append("Get:1 http://deb.example bookworm \u2192 main\n");
    text.append("\u2713 done \u2717 failed\n");
    text.append("Description: \u4e2d\u6587 \u0e44\u0e17\n");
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
                    {'D', 1}})
        EXPECT_EQ(drawn_count(row.c), row.count) << std::hex << row.c;
    EXPECT_EQ(drawn_count(0xFFFD), 4);  // two Chinese and two Thai characters
}

}  // namespace
