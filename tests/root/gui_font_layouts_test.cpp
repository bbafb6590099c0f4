// The window finds the desktop's fonts wherever a distribution keeps them. The same DejaVu files,
// laid out in a private /usr/share/fonts as Debian, Fedora and openSUSE keep them, draw the same
// picture; with no font at all the built-in font draws a different one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/sandbox.h"
#include "tests/fixtures/window_program.h"
#include "tests/fixtures/xvfb.h"
#include "tests/root/backend_root_support.h"

namespace {

using backend_root_tests::isolated;
using fixtures::read_file;

const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";

struct Layout {
    const char* name;
    // Where each file lies under /usr/share/fonts: regular, monospace, oblique.
    std::vector<std::string> paths;
};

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

// The setup window's first still picture with `files` (name, bytes) laid out as `layout` says in
// a fresh /usr/share/fonts, and fontconfig's system cache fresh as well.
std::vector<std::uint8_t> picture_with(fixtures::Xvfb& xvfb, const Layout& layout,
                                       const std::vector<std::string>& files) {
    fixtures::mount_tmpfs("/usr/share/fonts");
    fixtures::mount_tmpfs("/var/cache/fontconfig");
    for (size_t i = 0; i < layout.paths.size(); ++i) {
        const std::string path = "/usr/share/fonts/" + layout.paths[i];
        EXPECT_TRUE(platform::create_directories(path.substr(0, path.rfind('/')), 0755));
        std::ofstream(path, std::ios::binary) << files[i];
    }
    auto home = platform::TempDir::create("/tmp");
    EXPECT_TRUE(home) << home.error();
    if (!home) return {};
    auto program = fixtures::WindowProgram::start(xvfb.window_program(
        platform::Command(fixtures::appdir() + "/usr/bin/orvik-setup-utility"), home->path()));
    EXPECT_TRUE(program) << program.error();
    if (!program) return {};
    auto window = xvfb.find_window("orvik-setup-utility", *program);
    EXPECT_TRUE(window) << window.error();
    if (!window) return {};
    auto shot = fixtures::wait_for_picture(xvfb, *window, *program, [](const auto& s) {
        return s.at(s.width - 3, s.height - 3) == light_panel;
    });
    EXPECT_TRUE(shot) << layout.name << ": the window was never drawn: " << shot.error();
    EXPECT_TRUE(xvfb.request_close(*window));
    auto status = program->wait(fixtures::window_patience);
    EXPECT_TRUE(status && platform::exited_successfully(*status)) << program->state();
    if (!shot) return {};
    auto saved = fixtures::save_png(
        *shot, std::string(SOLVANE_BINARY_DIR) + "/screenshots/fonts-" + layout.name + ".png");
    EXPECT_TRUE(saved) << saved.error();
    return shot->rgb;
}

TEST(GuiFontLayouts, FedoraAndOpenSuseLayoutsDrawAsDebiansAndNoFontsDrawTheBuiltInFont) {
    const std::vector<std::string> files = {read_file(dejavu + "DejaVuSans.ttf"),
                                            read_file(dejavu + "DejaVuSansMono.ttf"),
                                            read_file(dejavu + "DejaVuSans-Oblique.ttf")};
    for (const std::string& bytes : files) {
        if (!bytes.empty()) continue;
        if (fixtures::in_ci()) FAIL() << "the DejaVu fonts are missing";
        GTEST_SKIP() << "the DejaVu fonts are missing";
    }
    ASSERT_TRUE(
        platform::create_directories(std::string(SOLVANE_BINARY_DIR) + "/screenshots", 0755));
    isolated([&files] {
        fixtures::Xvfb xvfb;
        SOLVANE_START_XVFB(xvfb);
        std::vector<std::vector<std::uint8_t>> pictures;
        for (const Layout& layout : layouts) pictures.push_back(picture_with(xvfb, layout, files));
        ASSERT_FALSE(pictures[0].empty());
        for (size_t i = 1; i + 1 < layouts.size(); ++i)
            EXPECT_TRUE(pictures[i] == pictures[0]) << layouts[i].name << " draws otherwise";
        ASSERT_FALSE(pictures.back().empty());
        EXPECT_FALSE(pictures.back() == pictures[0]) << "no fonts, yet DejaVu draws";
    });
}

}  // namespace
