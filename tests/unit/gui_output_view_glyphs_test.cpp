// What the output area hands the renderer with the system monospace font: the glyphs of the last
// line stay inside the area's clipping, and selected text takes the theme's selection colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gui/views/theme.h"
#include "gui/widgets/color.h"
#include "gui/widgets/output_view.h"
#include "tests/fixtures/files.h"
#include "tests/unit/gui_main_view_support.h"

namespace {

struct GlyphQuad {
    ImVec2 min, max;  // on screen
    ImU32 color;
    ImVec4 clip;  // the clipping rectangle it is drawn with
};

// Every quad of `glyph` in the output area's draw list.
std::vector<GlyphQuad> quads_of(const ImFontGlyph& glyph) {
    const ImDrawList& list = *gui_test::window_named(gui::output_area_id)->DrawList;
    std::vector<GlyphQuad> quads;
    for (const ImDrawCmd& command : list.CmdBuffer) {
        for (unsigned i = 0; i < command.ElemCount; ++i) {
            const ImDrawVert& top_left =
                list.VtxBuffer[command.VtxOffset + list.IdxBuffer[command.IdxOffset + i]];
            if (top_left.uv.x != glyph.U0 || top_left.uv.y != glyph.V0) continue;
            // The quad's corner opposite in the same rectangle: its four vertices come together.
            for (unsigned j = i + 1; j < command.ElemCount && j < i + 6; ++j) {
                const ImDrawVert& corner =
                    list.VtxBuffer[command.VtxOffset + list.IdxBuffer[command.IdxOffset + j]];
                if (corner.uv.x == glyph.U1 && corner.uv.y == glyph.V1) {
                    quads.push_back({top_left.pos, corner.pos, top_left.col, command.ClipRect});
                    break;
                }
            }
            i += 5;  // the rest of this quad's six indices
        }
    }
    return quads;
}

class OutputGlyphs : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        gui::FontDefinitions fonts = gui::system_font_definitions();
        if (!fonts.font_data.contains("system-monospace")) {
            if (fixtures::in_ci()) FAIL() << "no system monospace font (fonts-dejavu-core)";
            GTEST_SKIP() << "no system monospace font";
        }
        imgui.emplace(GetParam(), ImVec2(600, 400), std::move(fonts));
        script.emplace(*imgui, [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            view.draw(text, 400, 200, ImGui::GetColorU32(to_imvec4(palette().selection_stroke)));
            ImGui::End();
        });
    }

    static const gui::ThemePalette& palette() { return *gui::find_theme_palette(GetParam()); }
    static const ImFontGlyph& glyph(char c) {
        return *gui::font(gui::TextStyle::Monospace)->FindGlyph(static_cast<ImWchar>(c));
    }

    std::optional<gui_test::HeadlessImGui> imgui;
    std::optional<gui_test::Script> script;
    gui::OutputText text;
    gui::OutputView view;
};

TEST_P(OutputGlyphs, UnderscoresOfTheLastLineAreNotClipped) {
    // Long output scrolled to its end, and short output that the area shrinks to.
    for (int earlier_lines : {40, 0}) {
        text.clear();
        for (int i = 0; i < earlier_lines; ++i) text.append("Get: http://deb.example/ main\n");
        text.append("E: cannot_fetch python3_foo_bar");
        script->frames(3);
        const auto underscores = quads_of(glyph('_'));
        ASSERT_EQ(underscores.size(), 3u) << earlier_lines;
        for (const GlyphQuad& quad : underscores) {
            EXPECT_LE(quad.max.y, quad.clip.w) << earlier_lines << " lines before it";
            EXPECT_GE(quad.min.y, quad.clip.y) << earlier_lines << " lines before it";
        }
    }
}

TEST_P(OutputGlyphs, SelectedTextTakesTheSelectionColour) {
    text.append("one two three\n");
    script->frames(2);
    // From before "o" to after "two".
    const float cell = glyph('o').AdvanceX;
    script->drag(ImVec2(10 + 0.3f * cell, 16), ImVec2(10 + 7.2f * cell, 16));
    const ImU32 selected = ImGui::GetColorU32(to_imvec4(palette().selection_stroke));
    const ImU32 plain = ImGui::GetColorU32(to_imvec4(palette().text));
    struct Expected {
        char c;
        std::vector<ImU32> colors;  // left to right
    };
    for (const Expected& expected : {Expected{'o', {selected, selected}},
                                     Expected{'t', {selected, plain}}, Expected{'h', {plain}}}) {
        auto quads = quads_of(glyph(expected.c));
        std::sort(quads.begin(), quads.end(),
                  [](const GlyphQuad& a, const GlyphQuad& b) { return a.min.x < b.min.x; });
        std::vector<ImU32> colors;
        for (const GlyphQuad& quad : quads) colors.push_back(quad.color);
        EXPECT_EQ(colors, expected.colors) << "glyphs of '" << expected.c << "'";
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, OutputGlyphs,
                         ::testing::Values("light", "green-phosphor", "amber-crt"),
                         [](const auto& instance) {
                             std::string name(instance.param);
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
