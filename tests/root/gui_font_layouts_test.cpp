// The window finds the desktop's fonts wherever a distribution keeps them. The same DejaVu files,
// laid out in a font world's /usr/share/fonts as Debian, Fedora and openSUSE keep them, draw the
// same picture; with no font at all the built-in font draws a different one.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/font_world.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/sandbox.h"
#include "tests/fixtures/window_program.h"
#include "tests/fixtures/xvfb.h"
#include "tests/root/backend_root_support.h"

namespace {

using backend_root_tests::isolated;

// The position in the list ties a path to its font: entry i says where files[i] of picture_with
// goes. An empty list means a world without fonts.
struct Layout {
    const char* name;
    // Where each file lies under /usr/share/fonts: regular, monospace, oblique.
    std::vector<std::string> paths;
};

// The order matters to the test: the first layout is the reference picture and the last must be
// the one without fonts. A further distribution belongs between them.
const std::vector<Layout> layouts = {
    {"debian",
     {"truetype/dejavu/DejaVuSans.ttf", "truetype/dejavu/DejaVuSansMono.ttf",
      "truetype/dejavu/DejaVuSans-Oblique.ttf"}},
    {"fedora",
     {"dejavu-sans-fonts/DejaVuSans.ttf", "dejavu-sans-mono-fonts/DejaVuSansMono.ttf",
      "dejavu-sans-fonts/DejaVuSans-Oblique.ttf"}},
    {"opensuse",
     {"truetype/DejaVuSans.ttf", "truetype/DejaVuSansMono.ttf", "truetype/DejaVuSans-Oblique.ttf"}},
    {"none", {}},
};

constexpr fixtures::Rgb light_panel{245, 245, 245};

// The setup window's first still picture with `files` laid out as `layout` says in a fresh font
// world.
std::vector<std::uint8_t> picture_with(fixtures::Xvfb& xvfb, const Layout& layout,
                                       const std::vector<std::string>& files) {
    auto home = platform::TempDir::create("/tmp");
    EXPECT_TRUE(home) << home.error();
    if (!home) return {};
    std::map<std::string, std::string> fonts;
    // For "debian", i = 1 maps truetype/dejavu/DejaVuSansMono.ttf to the monospace source file.
    // The loop runs over the layout's paths, so "none" leaves the map empty, and files must be at
    // least as long as paths.
    for (size_t i = 0; i < layout.paths.size(); ++i) fonts[layout.paths[i]] = files[i];
    const std::string world = home->path() + "/fonts";
    fixtures::lay_out_font_world(world, fonts);
    platform::Command command = xvfb.window_program(
        platform::Command(fixtures::appdir() + "/usr/bin/orvik-setup-utility"), home->path());
    for (const auto& [name, value] : fixtures::font_world_environment(world))
        command.env(name, value);
    auto program = fixtures::WindowProgram::start(command);
    EXPECT_TRUE(program) << program.error();
    if (!program) return {};
    auto window = xvfb.find_window("orvik-setup-utility", *program);
    EXPECT_TRUE(window) << window.error();
    if (!window) return {};
    // A window can be found before it has drawn anything. The pixel three in from the bottom right
    // corner, (797, 597) in an 800 by 600 window, must have the panel colour before a picture
    // counts.
    auto shot = fixtures::wait_for_picture(xvfb, *window, *program, [](const auto& s) {
        return s.at(s.width - 3, s.height - 3) == light_panel;
    });
    EXPECT_TRUE(shot) << layout.name << ": the window was never drawn: " << shot.error();
    EXPECT_TRUE(xvfb.request_close(*window));
    auto status = program->wait(fixtures::window_patience);
    EXPECT_TRUE(status && platform::exited_successfully(*status)) << program->state();
    // A missing picture is acted on only now, after the close request and the wait, so that the
    // program of this layout is not left running when the next one starts.
    if (!shot) return {};
    auto saved = fixtures::save_png(
        *shot, std::string(SOLVANE_BINARY_DIR) + "/screenshots/fonts-" + layout.name + ".png");
    EXPECT_TRUE(saved) << saved.error();
    // The raw pixels are what the test compares; the PNG is only for looking at. An empty result
    // stands for a failure in each early return above.
    return shot->rgb;
}

TEST(GuiFontLayouts, FedoraAndOpenSuseLayoutsDrawAsDebiansAndNoFontsDrawTheBuiltInFont) {
    // All layouts take their fonts from this one directory, so a difference between pictures
    // cannot come from different font files.
    const std::string dejavu =
        fixtures::font_world(fixtures::debian_test_fonts()) + "/usr/share/fonts/truetype/dejavu/";
    const std::vector<std::string> files = {dejavu + "DejaVuSans.ttf",
                                            dejavu + "DejaVuSansMono.ttf",
                                            dejavu + "DejaVuSans-Oblique.ttf"};
    ASSERT_TRUE(
        platform::create_directories(std::string(SOLVANE_BINARY_DIR) + "/screenshots", 0755));
    isolated([&files] {
        fixtures::Xvfb xvfb;
        SOLVANE_START_XVFB(xvfb);
        std::vector<std::vector<std::uint8_t>> pictures;
        for (const Layout& layout : layouts) pictures.push_back(picture_with(xvfb, layout, files));
        ASSERT_FALSE(pictures[0].empty());
        // With four layouts i takes the values 1 and 2, Fedora and openSUSE; the last entry is
        // left out because it has to differ.
        for (size_t i = 1; i + 1 < layouts.size(); ++i)
            EXPECT_TRUE(pictures[i] == pictures[0]) << layouts[i].name << " draws otherwise";
        // A failed run gives an empty picture, which would differ from the reference and let the
        // next check pass without a window ever being drawn.
        ASSERT_FALSE(pictures.back().empty());
        EXPECT_FALSE(pictures.back() == pictures[0]) << "no fonts, yet DejaVu draws";
    });
}

}  // namespace
