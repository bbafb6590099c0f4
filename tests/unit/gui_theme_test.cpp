// Theme palettes, the colours derived from them, and their mapping onto the ImGui style.
#include <gtest/gtest.h>

#include <string>

#include "gui/views/theme.h"
#include "tests/fixtures/headless_imgui.h"

namespace {

using gui::Color;

// Writes a colour as "r,g,b,a" in decimal, so that one comparison covers all four channels and a
// failure prints readable numbers.
std::string text(Color c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a);
}

// The expected results of derive_theme for one palette, found by its id.
struct DerivedRow {
    const char* id;
    Color border, border_strong, hover_fill, open_fill, active_fill;
};

// Literal results, so a change to a palette or to the way colours are derived from it shows up
// here. The triples leave out alpha, which then is 255, as the mix test below shows with its own
// triples.
const DerivedRow derived_table[] = {
    {"light", {229, 229, 229}, {211, 211, 211}, {233, 236, 240}, {230, 235, 240}, {225, 232, 239}},
    {"dark", {69, 69, 69}, {83, 83, 83}, {59, 62, 66}, {59, 64, 68}, {59, 66, 73}},
    {"green-phosphor", {12, 41, 18}, {19, 59, 27}, {9, 35, 14}, {9, 37, 15}, {10, 41, 17}},
    {"amber-crt", {53, 33, 7}, {70, 47, 12}, {48, 28, 5}, {50, 30, 5}, {55, 33, 5}},
    {"classic-blue", {11, 44, 132}, {29, 60, 142}, {2, 37, 130}, {4, 39, 132}, {6, 42, 135}},
};

TEST(GuiTheme, DerivedColoursOfEveryTheme) {
    for (const DerivedRow& row : derived_table) {
        SCOPED_TRACE(row.id);
        const gui::ThemePalette* palette = gui::find_theme_palette(row.id);
        // Must stop the test, because the pointer is dereferenced next; the remaining rows are
        // then not checked.
        ASSERT_NE(palette, nullptr);
        const gui::Theme theme = gui::derive_theme(*palette);
        EXPECT_EQ(text(theme.border), text(row.border));
        EXPECT_EQ(text(theme.border_strong), text(row.border_strong));
        EXPECT_EQ(text(theme.hover_fill), text(row.hover_fill));
        EXPECT_EQ(text(theme.open_fill), text(row.open_fill));
        EXPECT_EQ(text(theme.active_fill), text(row.active_fill));
    }
}

TEST(GuiTheme, MenuOrderAndSelectionStroke) {
    const char* order[] = {"light", "dark", "green-phosphor", "amber-crt", "classic-blue"};
    auto palettes = gui::theme_palettes();
    // Guards the loop, which uses the same index for order and would run past its five entries if
    // there were more palettes.
    ASSERT_EQ(palettes.size(), 5u);
    for (size_t i = 0; i < palettes.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(palettes[i].id, order[i]);
        // Indexes 2 to 4 are green-phosphor, amber-crt and classic-blue, which draw the selection
        // stroke in their own deep colour; light and dark use white.
        const bool retro = i >= 2;
        EXPECT_EQ(text(palettes[i].selection_stroke), text(retro ? palettes[i].deep : gui::white));
    }
    // The lookup is exact: neither a capital letter nor a trailing space is forgiven, and an
    // unknown id gives null, not a default palette.
    EXPECT_EQ(gui::find_theme_palette("Dark"), nullptr);
    EXPECT_EQ(gui::find_theme_palette("dark "), nullptr);
}

TEST(GuiTheme, MixRoundsInSinglePrecisionAndClamps) {
    // Halfway from 0 to 255 is 127.5, which must round up to 128. Alpha is mixed like the other
    // channels.
    EXPECT_EQ(text(gui::mix({0, 0, 0, 0}, {255, 255, 255, 255}, 0.5f)), "128,128,128,128");
    // The ends of the range return the first and the second colour exactly, with no rounding
    // drift.
    EXPECT_EQ(text(gui::mix({10, 20, 30}, {200, 100, 0}, 0.0f)), "10,20,30,255");
    EXPECT_EQ(text(gui::mix({10, 20, 30}, {200, 100, 0}, 1.0f)), "200,100,0,255");
    // An amount of 2 would carry the red channel past its end: 250 + 2 * 5 = 260 here and 5 - 2 *
    // 5 = -5 below. Stored in 8 bits without clamping, these would wrap to 4 and 251.
    EXPECT_EQ(text(gui::mix({250, 0, 0}, {255, 0, 0}, 2.0f)), "255,0,0,255");
    EXPECT_EQ(text(gui::mix({5, 0, 0}, {0, 0, 0}, 2.0f)), "0,0,0,255");
}

TEST(GuiTheme, StyleCarriesThePaletteAndTheStateColours) {
    // Has to exist before the first GetStyle, which needs a current ImGui context. All palettes
    // share this one, so each apply_theme must overwrite what the palette before it left.
    gui_test::HeadlessImGui imgui;
    for (const gui::ThemePalette& palette : gui::theme_palettes()) {
        SCOPED_TRACE(std::string(palette.id));
        gui::apply_theme(palette.id);
        const gui::Theme theme = gui::derive_theme(palette);
        const ImGuiStyle& style = ImGui::GetStyle();
        // ImGui keeps colours as floats; converting them back to 8-bit channels allows an exact
        // comparison with the palette.
        auto slot = [&](ImGuiCol c) { return text(gui::from_imvec4(style.Colors[c])); };
        EXPECT_EQ(slot(ImGuiCol_WindowBg), text(palette.background));
        EXPECT_EQ(slot(ImGuiCol_PopupBg), text(palette.background));
        EXPECT_EQ(slot(ImGuiCol_FrameBg), text(palette.deep));
        EXPECT_EQ(slot(ImGuiCol_ScrollbarBg), text(palette.deep));
        EXPECT_EQ(slot(ImGuiCol_TextSelectedBg), text(palette.accent));
        EXPECT_EQ(slot(ImGuiCol_TableRowBgAlt), text(palette.faint));
        EXPECT_EQ(slot(ImGuiCol_Text), text(palette.text));
        EXPECT_EQ(slot(ImGuiCol_Button), text(palette.surface));
        EXPECT_EQ(slot(ImGuiCol_ButtonHovered), text(theme.hover_fill));
        EXPECT_EQ(slot(ImGuiCol_ButtonActive), text(theme.active_fill));
        EXPECT_EQ(slot(ImGuiCol_Header), text(theme.open_fill));
        EXPECT_EQ(slot(ImGuiCol_Border), text(theme.border));
        EXPECT_EQ(slot(ImGuiCol_Separator), text(theme.border));
        // A separator has no third shade: hovered and dragged both use the strong border.
        EXPECT_EQ(slot(ImGuiCol_SeparatorHovered), text(theme.border_strong));
        EXPECT_EQ(slot(ImGuiCol_SeparatorActive), text(theme.border_strong));
        // The dimming behind modal windows is the same faint black in every theme, not a palette
        // colour.
        EXPECT_EQ(slot(ImGuiCol_ModalWindowDimBg), "0,0,0,20");
        EXPECT_EQ(style.WindowRounding, 10.0f);
        EXPECT_EQ(style.PopupRounding, 8.0f);
        EXPECT_EQ(style.FrameRounding, 6.0f);
        EXPECT_EQ(style.WindowBorderSize, 1.0f);
        EXPECT_EQ(style.ItemSpacing.x, 6.0f);
        EXPECT_EQ(style.ItemSpacing.y, 6.0f);
        EXPECT_EQ(style.FramePadding.x, 8.0f);
        EXPECT_EQ(style.FramePadding.y, 4.0f);
    }
}

TEST(GuiTheme, EverySettingComesFromTheBaseStyleAfresh) {
    gui_test::HeadlessImGui imgui;
    // Spoils two settings that the palette does not supply, so they come out right only if
    // apply_theme starts from a complete base style instead of patching the current one.
    ImGui::GetStyle().Alpha = 0.3f;
    ImGui::GetStyle().Colors[ImGuiCol_CheckMark] = ImVec4(1, 0, 1, 1);
    gui::apply_theme("light");
    ImGuiStyle light;
    // Fills the local style only; the style in use stays as apply_theme left it and can be
    // compared against this one.
    ImGui::StyleColorsLight(&light);
    EXPECT_EQ(ImGui::GetStyle().Alpha, 1.0f);
    EXPECT_EQ(text(gui::from_imvec4(ImGui::GetStyle().Colors[ImGuiCol_CheckMark])),
              text(gui::from_imvec4(light.Colors[ImGuiCol_CheckMark])));
    // Applied straight over the light theme, with nothing reset in between. The retro themes are
    // expected to build on ImGui's dark style.
    gui::apply_theme("amber-crt");
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    EXPECT_EQ(text(gui::from_imvec4(ImGui::GetStyle().Colors[ImGuiCol_CheckMark])),
              text(gui::from_imvec4(dark.Colors[ImGuiCol_CheckMark])));
}

}  // namespace
