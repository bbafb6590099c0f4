// Font families: which file joins which family, and the fonts baked from them, with the tests' own
// font set (DejaVu and Noto CJK; see debian_fonts_environment.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gui/text/fonts.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/font_world.h"

namespace {

using Names = std::vector<std::string>;

// The bytes of a DejaVu font of the tests' own font set.
std::string dejavu_font(const std::string& name) {
    // The font world is a directory laid out like a file system root, so the usual absolute font
    // path is appended to it.
    return fixtures::read_file(fixtures::font_world(fixtures::debian_test_fonts()) +
                               "/usr/share/fonts/truetype/dejavu/" + name);
}

class GuiFonts : public ::testing::Test {
  protected:
    void SetUp() override {
        auto dir = platform::TempDir::create("/tmp");
        ASSERT_TRUE(dir) << dir.error();
        // The directory is held in an optional because creating it can fail, and a fatal assertion
        // is possible here but not in a constructor.
        dir_.emplace(std::move(*dir));
    }
    std::string file(const std::string& name, const std::string& content) {
        std::string path = dir_->path() + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when its path is returned. Binary mode keeps font bytes unchanged.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::optional<platform::TempDir> dir_;
};

TEST_F(GuiFonts, FirstReadableCandidateGoesFirstInItsFamily) {
    gui::FontDefinitions fonts = gui::default_font_definitions();
    const std::string missing = dir_->path() + "/missing.ttf";
    const std::string empty = file("empty.ttf", "");
    const std::string sans_bytes = dejavu_font("DejaVuSans.ttf");
    const std::string mono_bytes = dejavu_font("DejaVuSansMono.ttf");
    const std::string second = file("second.ttf", sans_bytes);
    const std::string third = file("third.ttf", mono_bytes);
    // Neither a font nor one whose tables lie inside the file: skipped like a missing file.
    const std::string text = file("text.ttf", "not a font, only text");
    // Half a font still begins with a valid header and table directory, but that directory names
    // tables beyond the end of the file. Checking the first bytes alone would accept it.
    const std::string cut = file("cut.ttf", sans_bytes.substr(0, sans_bytes.size() / 2));

    // With no usable candidate neither the family nor the font data may change; a name listed
    // without data would have nothing to bake.
    gui::add_system_font(fonts, "none", "proportional", {missing, empty, text, cut});
    EXPECT_EQ(fonts.families.at("proportional"), Names{"builtin"});
    EXPECT_FALSE(fonts.font_data.contains("none"));

    gui::add_system_font(fonts, "sans", "proportional", {missing, text, second, third});
    // The two fonts differ in content, so comparing bytes tells which candidate was taken: second,
    // the first usable one, and not third.
    EXPECT_EQ(fonts.font_data.at("sans").file.bytes(), sans_bytes);
    EXPECT_EQ(fonts.families.at("proportional"), (Names{"sans", "builtin"}));

    // A family that does not exist yet is created; data of the same name is replaced.
    gui::add_system_font(fonts, "sans", "fancy", {cut, third, second, second});
    // Here cut is skipped and third wins. The proportional family still lists "sans", so that name
    // now stands for the monospace bytes there too.
    EXPECT_EQ(fonts.font_data.at("sans").file.bytes(), mono_bytes);
    // A newly created family does not get "builtin" added to it.
    EXPECT_EQ(fonts.families.at("fancy"), Names{"sans"});
    EXPECT_EQ(fonts.families.at("monospace"), Names{"builtin"});
}

TEST(GuiSystemFonts, ItalicFamilyStartsAsTheProportionalList) {
    const gui::FontDefinitions fonts = gui::system_font_definitions();
    Names proportional = fonts.families.at("proportional");
    Names italic = fonts.families.at("system-italic");
    ASSERT_FALSE(italic.empty());
    // An italic file need not be found. With one, its name stands before the proportional list;
    // without one, the two lists are equal. Taking the name off lets a single comparison cover
    // both.
    if (fonts.font_data.contains("system-italic")) {
        EXPECT_EQ(italic.front(), "system-italic");
        italic.erase(italic.begin());
    }
    EXPECT_EQ(italic, proportional);
    // The built-in font comes last, so it only fills in what the system fonts lack.
    EXPECT_EQ(proportional.back(), "builtin");
    EXPECT_EQ(fonts.families.at("monospace").back(), "builtin");
}

// The fonts baked into an atlas outside any window.
class GuiBakedFonts : public ::testing::Test {
  protected:
    void bake(const gui::FontDefinitions& fonts, float scale) {
        context_ = ImGui::CreateContext();
        // The fonts have to be installed before the atlas is built, and glyphs can be looked up
        // only after that.
        gui::install_fonts(*ImGui::GetIO().Fonts, fonts, scale);
        unsigned char* pixels;
        int width, height;
        // Called for its side effect: asking for the pixels makes ImGui build the atlas. The
        // pixels themselves are not used.
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    }
    void TearDown() override {
        // Destroying the context also frees the atlas it owns, so font pointers must not be kept
        // beyond a test.
        if (context_) ImGui::DestroyContext(context_);
    }
    ImGuiContext* context_ = nullptr;
};

TEST_F(GuiBakedFonts, OneFontPerTextStyleAtItsSizeTimesTheScale) {
    bake(gui::default_font_definitions(), 2.0f);
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, static_cast<int>(gui::TextStyle::Count));
    struct Row {
        gui::TextStyle style;
        float size;
    };
    for (Row row : {Row{gui::TextStyle::Body, 14},
                    {gui::TextStyle::Small, 12},
                    {gui::TextStyle::Badge, 13},
                    {gui::TextStyle::Heading, 18},
                    {gui::TextStyle::Monospace, 13},
                    {gui::TextStyle::Italic, 12}}) {
        // The baked size is in scaled pixels while text_size stays unscaled: Body is 14 but is
        // baked at 28 for a scale of 2.
        EXPECT_EQ(gui::font(row.style)->FontSize, row.size * 2);
        EXPECT_EQ(gui::text_size(row.style), row.size);
    }
    // ImGui draws with the first font of the atlas when none is pushed, so plain text gets the
    // Body style.
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], gui::font(gui::TextStyle::Body));
}

TEST_F(GuiBakedFonts, OutputFontHasEveryGlyphOfTheSystemFontsAndLabelsTheirScripts) {
    bake(gui::system_font_definitions(), 1.0f);
    ImFont* output = gui::font(gui::TextStyle::Monospace);
    ImFont* body = gui::font(gui::TextStyle::Body);
    ImFont* heading = gui::font(gui::TextStyle::Heading);
    struct Row {
        ImWchar c;
        bool in_output, in_body, in_heading;
    };
    // The three fonts bake different ranges. Output needs everything a program may print, body
    // leaves out block and box characters, and heading keeps the fewest.
    for (Row row : {
             Row{'A', true, true, true},
             {0x00E9, true, true, true},    // é
             {0x0416, true, true, false},   // Ж
             {0x2026, true, true, true},    // …
             {0x2192, true, true, false},   // → (apt, dnf)
             {0x2713, true, true, false},   // ✓
             {0x2588, true, false, false},  // █ progress bars
             {0x2591, true, false, false},  // ░
             {0x2502, true, false, false},  // │ box drawing
             {0x10D0, true, false, false},  // ა
             // Braille spinners and bars, and Hebrew: not in the monospace file, so taken from
             // the proportional one.
             {0x2800, true, false, false},
             {0x28FF, true, false, false},
             {0x05D0, true, false, false},
             {0xFFFD, true, true, true},
         }) {
        // The lookup without fallback returns null for a missing glyph, whereas FindGlyph would
        // return the replacement and hide the gap.
        EXPECT_EQ(output->FindGlyphNoFallback(row.c) != nullptr, row.in_output)
            << std::hex << row.c;
        EXPECT_EQ(body->FindGlyphNoFallback(row.c) != nullptr, row.in_body) << std::hex << row.c;
        EXPECT_EQ(heading->FindGlyphNoFallback(row.c) != nullptr, row.in_heading)
            << std::hex << row.c;
    }
    // No system font has these: drawn as the replacement character.
    for (ImWchar none : {ImWchar(0x4E2D), ImWchar(0xAC00), ImWchar(0x0E01)}) {
        EXPECT_EQ(output->FindGlyphNoFallback(none), nullptr) << std::hex << none;
        // Both lookups must give the same glyph object, not merely a similar one.
        EXPECT_EQ(output->FindGlyph(none), output->FindGlyphNoFallback(0xFFFD)) << std::hex << none;
    }
    EXPECT_EQ(output->FallbackChar, 0xFFFD);
    EXPECT_EQ(body->FallbackChar, 0xFFFD);
    // The name comes from the first file merged into a font, so it shows which family entry leads
    // each style.
    EXPECT_EQ(std::string(gui::font(gui::TextStyle::Italic)->ConfigData->Name),
              "system-italic, 12px");
    EXPECT_EQ(std::string(body->ConfigData->Name), "system-proportional, 14px");
    EXPECT_EQ(std::string(output->ConfigData->Name), "system-monospace, 13px");
}

TEST_F(GuiBakedFonts, WithoutSystemFontsTheBuiltInFontDrawsLatinOne) {
    bake(gui::default_font_definitions(), 1.0f);
    ImFont* output = gui::font(gui::TextStyle::Monospace);
    EXPECT_NE(output->FindGlyphNoFallback(0x00E9), nullptr);
    // A full block is outside Latin-1, so it shows that no system font slipped in.
    EXPECT_EQ(output->FindGlyphNoFallback(0x2588), nullptr);
    // ProggyClean is the font embedded in ImGui itself.
    EXPECT_NE(std::string(output->ConfigData->Name).find("ProggyClean"), std::string::npos);
}

// The window's way: baked off the ImGui context, after which the atlas keeps only its glyphs and
// pixels, and the font files are let go.
TEST(GuiSystemFontBake, LeavesGlyphsAndPixelsButNoInputData) {
    // This atlas belongs to no ImGui context, so the fonts are reached through it, at the index of
    // their text style.
    ImFontAtlas atlas;
    gui::bake_system_fonts(atlas, 1.0f);
    ASSERT_EQ(atlas.Fonts.Size, static_cast<int>(gui::TextStyle::Count));
    EXPECT_TRUE(atlas.IsBuilt());
    EXPECT_NE(atlas.TexPixelsAlpha8, nullptr);
    EXPECT_TRUE(atlas.ConfigData.empty());
    // A braille glyph that comes from a merged file, looked up after the input data is gone, shows
    // that the glyphs do not depend on it.
    EXPECT_NE(atlas.Fonts[static_cast<int>(gui::TextStyle::Monospace)]->FindGlyphNoFallback(0x28FF),
              nullptr);
}

}  // namespace
