// Characters the window's fonts lack: noticed in arriving text, then baked from the desktop's
// fonts that have them (fonts-noto-cjk for CJK and Hangul, in the tests' own font set).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/text/desktop_fonts.h"
#include "gui/text/fonts.h"
#include "gui/text/missing_glyphs.h"
#include "gui/widgets/output_view.h"
#include "tests/fixtures/headless_imgui.h"
#include "tests/unit/gui_main_view_support.h"

namespace {

using CodePoints = std::vector<char32_t>;

constexpr char32_t zhong = 0x4E2D;       // 中
constexpr char32_t wen = 0x6587;         // 文
constexpr char32_t hangul_ga = 0xAC00;   // 가
constexpr char32_t unassigned = 0x0378;  // no font maps a code point Unicode leaves unassigned

ImFont* style_font(ImFontAtlas& atlas, gui::TextStyle style) {
    return atlas.Fonts[static_cast<int>(style)];
}

TEST(GuiMissingGlyphs, NoticesEachCharacterTheFontLacksOnceEvenWhenSplitAcrossPieces) {
    ImFontAtlas atlas;
    gui::bake_system_fonts(atlas, 1.0f);
    const ImFont* output = style_font(atlas, gui::TextStyle::Monospace);

    gui::MissingGlyphs missing;
    // é and Ж are DejaVu's; U+FFFD is what is drawn anyway; 😀 lies beyond the 16-bit characters
    // the toolkit draws.
    missing.notice("caf\xC3\xA9 \xD0\x96 \xE6\x96\x87\xE4\xB8\xAD \xEF\xBF\xBD \xF0\x9F\x98\x80",
                   output);
    EXPECT_EQ(missing.take_new(), (CodePoints{zhong, wen}));
    missing.notice("\xE4\xB8\xAD again", output);
    EXPECT_EQ(missing.take_new(), CodePoints{});

    // 가 (EA B0 80) cut after its first byte, then after its second.
    for (size_t cut : {1u, 2u}) {
        gui::MissingGlyphs split;
        const std::string text = "x\xEA\xB0\x80y";
        split.notice(std::string_view(text).substr(0, 1 + cut), output);
        split.notice(std::string_view(text).substr(1 + cut), output);
        EXPECT_EQ(split.take_new(), CodePoints{hangul_ga}) << "cut after byte " << cut;
    }
    // A start that no piece finishes is no character.
    missing.notice("\xEA\xB0", output);
    missing.notice("z", output);
    EXPECT_EQ(missing.take_new(), CodePoints{});
}

// The output and the system report pass what they hold on to the window's fallback fonts.
TEST(GuiMissingGlyphs, OutputAndSystemReportAreNoticedAsTheyArrive) {
    gui_test::HeadlessImGui imgui("light", ImVec2(600, 400), gui::system_font_definitions());
    gui::Gui gui(false, nullptr, "light");
    gui.append_output("building \xE6\x96");
    gui.append_output("\x87 done\n");
    EXPECT_EQ(gui.missing_glyphs.take_new(), CodePoints{wen});
    gui.handle_operation_event(operations::Finished{
        operations::Operation::SystemInfo, std::string("Distribution: \xEA\xB0\x80 Linux\n")});
    EXPECT_EQ(gui.missing_glyphs.take_new(), CodePoints{hangul_ga});
}

// The pixels of a glyph in the atlas, row by row.
std::string glyph_pixels(ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    const int left = static_cast<int>(glyph.U0 * width), top = static_cast<int>(glyph.V0 * height);
    const int right = static_cast<int>(glyph.U1 * width),
              bottom = static_cast<int>(glyph.V1 * height);
    std::string bitmap;
    for (int y = top; y < bottom; ++y)
        bitmap.append(reinterpret_cast<const char*>(pixels) + y * width + left, right - left);
    return bitmap;
}

TEST(GuiGlyphFallback, CharactersNoChosenFontHasAreBakedFromADesktopFontThatHasThem) {
    ASSERT_FALSE(gui::fonts_covering({zhong}).empty()) << "no font with CJK (fonts-noto-cjk)";
    ImFontAtlas atlas;
    gui::bake_system_fonts(atlas, 1.0f, {unassigned, zhong, hangul_ga});

    const ImFont* output = style_font(atlas, gui::TextStyle::Monospace);
    const ImFont* body = style_font(atlas, gui::TextStyle::Body);
    const ImFont* heading = style_font(atlas, gui::TextStyle::Heading);
    for (char32_t c : {zhong, hangul_ga}) {
        const auto character = static_cast<ImWchar>(c);
        ASSERT_NE(output->FindGlyphNoFallback(character), nullptr)
            << std::hex << static_cast<unsigned>(c);
        EXPECT_NE(body->FindGlyphNoFallback(character), nullptr)
            << std::hex << static_cast<unsigned>(c);
        // The program's own fixed texts never need them.
        EXPECT_EQ(heading->FindGlyphNoFallback(character), nullptr)
            << std::hex << static_cast<unsigned>(c);
        EXPECT_NE(glyph_pixels(atlas, *output->FindGlyphNoFallback(character)),
                  glyph_pixels(atlas, *output->FindGlyphNoFallback(0xFFFD)))
            << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(output->FindGlyphNoFallback(static_cast<ImWchar>(unassigned)), nullptr);
    EXPECT_EQ(output->FindGlyph(static_cast<ImWchar>(unassigned)),
              output->FindGlyphNoFallback(0xFFFD));
    // The system fonts still come first: their glyphs and metrics are unchanged.
    ImFontAtlas plain;
    gui::bake_system_fonts(plain, 1.0f);
    EXPECT_EQ(output->FontSize, style_font(plain, gui::TextStyle::Monospace)->FontSize);
    EXPECT_EQ(output->FindGlyphNoFallback('A')->AdvanceX,
              style_font(plain, gui::TextStyle::Monospace)->FindGlyphNoFallback('A')->AdvanceX);
}

// Where the output area draws `glyph` first: the left edge of its first quad.
std::optional<float> drawn_at(const ImFontGlyph& glyph) {
    const ImDrawList& list = *gui_test::window_named(gui::output_area_id)->DrawList;
    for (const ImDrawVert& vertex : list.VtxBuffer)
        if (vertex.uv.x == glyph.U0 && vertex.uv.y == glyph.V0) return vertex.pos.x;
    return {};
}

// The atlas that replaces the one in use between frames is drawn with at once: the output area
// lays its lines out anew with the new glyphs' widths.
TEST(GuiGlyphFallback, OutputAreaDrawsWithTheAtlasThatReplacesTheOneInUse) {
    ASSERT_FALSE(gui::fonts_covering({zhong}).empty()) << "no font with CJK (fonts-noto-cjk)";
    gui_test::HeadlessImGui imgui("light", ImVec2(600, 400), gui::system_font_definitions());
    gui::OutputText text;
    gui::OutputView view;
    text.append("\xE4\xB8\xAD x\n");
    gui_test::Script script(imgui, [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        view.draw(text, 400, 200, IM_COL32_WHITE);
        ImGui::End();
    });
    auto monospace = [] { return gui::font(gui::TextStyle::Monospace); };
    script.frames(2);
    const std::optional<float> x_before = drawn_at(*monospace()->FindGlyph('x'));
    ASSERT_TRUE(x_before);
    EXPECT_TRUE(drawn_at(*monospace()->FindGlyphNoFallback(0xFFFD)));

    ImFontAtlas* const own = ImGui::GetIO().Fonts;
    ImFontAtlas replacement;
    gui::bake_system_fonts(replacement, 1.0f, {zhong});
    ImGui::GetIO().Fonts = &replacement;
    script.frames(2);
    const ImFontGlyph* cjk = monospace()->FindGlyphNoFallback(static_cast<ImWchar>(zhong));
    const bool drawn = cjk && drawn_at(*cjk);
    const std::optional<float> x_after = drawn_at(*monospace()->FindGlyph('x'));
    const float cjk_advance = cjk ? cjk->AdvanceX : 0.0f;
    const float replacement_advance = monospace()->FindGlyphNoFallback(0xFFFD)->AdvanceX;
    ImGui::GetIO().Fonts = own;  // the context frees its own atlas

    EXPECT_TRUE(drawn) << "no CJK glyph in the output area";
    ASSERT_TRUE(x_after);
    EXPECT_FLOAT_EQ(*x_after - *x_before, cjk_advance - replacement_advance);
}

}  // namespace
