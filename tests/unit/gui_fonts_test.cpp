// Font families: which file joins which family, and the fonts baked from them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gui/fonts.h"
#include "platform/temp.h"

namespace {

using Names = std::vector<std::string>;

class GuiFonts : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = platform::TempDir::create("/tmp");
        ASSERT_TRUE(dir) << dir.error();
        dir_.emplace(std::move(*dir));
    }
    std::string file(const std::string& name, const std::string& content) {
        std::string path = dir_->path() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::optional<platform::TempDir> dir_;
};

TEST_F(GuiFonts, FirstReadableCandidateGoesFirstInItsFamily) {
    gui::FontDefinitions fonts = gui::default_font_definitions();
    const std::string missing = dir_->path() + "/missing.ttf";
    const std::string empty = file("empty.ttf", "");
    const std::string second = file("second.ttf", "second bytes");
    const std::string third = file("third.ttf", "third bytes");

    gui::add_system_font(fonts, "none", "proportional", {missing, missing, missing, missing});
    EXPECT_EQ(fonts.families.at("proportional"), Names{"builtin"});
    EXPECT_FALSE(fonts.font_data.contains("none"));

    gui::add_system_font(fonts, "sans", "proportional", {missing, empty, second, third});
    EXPECT_EQ(fonts.font_data.at("sans"), "second bytes");
    EXPECT_EQ(fonts.families.at("proportional"), (Names{"sans", "builtin"}));

    // A family that does not exist yet is created; data of the same name is replaced.
    gui::add_system_font(fonts, "sans", "fancy", {third, second, second, second});
    EXPECT_EQ(fonts.font_data.at("sans"), "third bytes");
    EXPECT_EQ(fonts.families.at("fancy"), Names{"sans"});
    EXPECT_EQ(fonts.families.at("monospace"), Names{"builtin"});
}

TEST(GuiSystemFonts, ItalicFamilyStartsAsTheProportionalList) {
    const gui::FontDefinitions fonts = gui::system_font_definitions();
    Names proportional = fonts.families.at("proportional");
    Names italic = fonts.families.at("system-italic");
    ASSERT_FALSE(italic.empty());
    if (fonts.font_data.contains("system-italic")) {
        EXPECT_EQ(italic.front(), "system-italic");
        italic.erase(italic.begin());
    }
    EXPECT_EQ(italic, proportional);
    EXPECT_EQ(proportional.back(), "builtin");
    EXPECT_EQ(fonts.families.at("monospace").back(), "builtin");
}

// The fonts baked into an atlas outside any window.
class GuiBakedFonts : public ::testing::Test {
protected:
    void bake(const gui::FontDefinitions& fonts, float scale) {
        context_ = ImGui::CreateContext();
        gui::install_fonts(*ImGui::GetIO().Fonts, fonts, scale);
        unsigned char* pixels;
        int width, height;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    }
    void TearDown() override {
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
        EXPECT_EQ(gui::font(row.style)->FontSize, row.size * 2);
        EXPECT_EQ(gui::text_size(row.style), row.size);
    }
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], gui::font(gui::TextStyle::Body));
}

TEST_F(GuiBakedFonts, SystemFontsCoverTheGlyphRangesAndShowMissingGlyphsAsReplacement) {
    const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string oblique = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf";
    if (::access(sans.c_str(), R_OK) != 0 || ::access(oblique.c_str(), R_OK) != 0) {
        if (const char* ci = getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "the DejaVu fonts are missing";
        GTEST_SKIP() << "the DejaVu fonts are missing";
    }
    gui::FontDefinitions fonts = gui::default_font_definitions();
    gui::add_system_font(fonts, "system-proportional", "proportional", {sans, sans, sans, sans});
    fonts.families["system-italic"] = fonts.families.at("proportional");
    gui::add_system_font(fonts, "system-italic", "system-italic",
                         {oblique, oblique, oblique, oblique});
    bake(fonts, 1.0f);

    ImFont* body = gui::font(gui::TextStyle::Body);
    for (ImWchar glyph :
         {ImWchar('A'), ImWchar(0x00E9), ImWchar(0x0151), ImWchar(0x01B5), ImWchar(0x03A9),
          ImWchar(0x0416), ImWchar(0x2026), ImWchar(0x2502), ImWchar(0x2713), ImWchar(0xFFFD)})
        EXPECT_NE(body->FindGlyphNoFallback(glyph), nullptr) << std::hex << glyph;
    // Outside the ranges: drawn as the replacement character.
    EXPECT_EQ(body->FindGlyphNoFallback(0x4E2D), nullptr);
    EXPECT_EQ(body->FallbackChar, 0xFFFD);
    EXPECT_EQ(std::string(gui::font(gui::TextStyle::Italic)->ConfigData->Name),
              "system-italic, 12px");
    EXPECT_EQ(std::string(body->ConfigData->Name), "system-proportional, 14px");
    // The monospace family has only the built-in font here.
    EXPECT_NE(
        std::string(gui::font(gui::TextStyle::Monospace)->ConfigData->Name).find("ProggyClean"),
        std::string::npos);
}

}  // namespace
