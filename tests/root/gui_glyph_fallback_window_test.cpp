// Characters none of the window's own fonts has are drawn with a font of the desktop that has
// them (fonts-noto-cjk, in the tests' own font set), shortly after they first show; only what no
// font has stays U+FFFD. Seen in the System Info dialog, whose system row comes from a private
// /etc/os-release.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/sandbox.h"
#include "tests/fixtures/window_controls.h"
#include "tests/fixtures/window_program.h"
#include "tests/fixtures/xvfb.h"
#include "tests/root/backend_root_support.h"

namespace {

using backend_root_tests::isolated;
using fixtures::Screenshot;

// The installed window's System Info dialog for a system named `pretty_name`, the first still
// picture of it for which `ready` holds.
template <class Ready>
std::optional<Screenshot> system_info_picture(fixtures::Xvfb& xvfb, const std::string& name,
                                              const std::string& pretty_name, Ready ready) {
    auto files = platform::TempDir::create("/tmp");
    EXPECT_TRUE(files) << files.error();
    if (!files) return {};
    const std::string os_release = files->path() + "/os-release";
    std::ofstream(os_release) << "NAME=Test\nPRETTY_NAME=\"" << pretty_name << "\"\n";
    EXPECT_EQ(::mount(os_release.c_str(), "/etc/os-release", nullptr, MS_BIND, nullptr), 0);
    const std::string home = files->path() + "/home";
    auto program = fixtures::WindowProgram::start(
        xvfb.window_program(platform::Command(fixtures::appdir() + "/usr/bin/solvane-gui"), home));
    EXPECT_TRUE(program) << program.error();
    if (!program) return {};
    auto window = xvfb.find_window("solvane", *program);
    EXPECT_TRUE(window) << window.error();
    if (!window) return {};
    auto drawn = fixtures::wait_for_picture(xvfb, *window, *program, [](const Screenshot& s) {
        return s.at(s.width - 3, s.height - 3) == fixtures::panel;
    });
    EXPECT_TRUE(drawn) << "the window was never drawn: " << drawn.error();
    fixtures::WindowControls controls(
        xvfb, *window, fixtures::controls_file(fixtures::controls_directory(home), "solvane"),
        *program);
    auto clicked = controls.click({"System Info"});
    EXPECT_TRUE(clicked) << clicked.error();
    auto shot = fixtures::wait_for_picture(xvfb, *window, *program, [&](const Screenshot& s) {
        return fixtures::dimmed(s) && ready(s);
    });
    EXPECT_TRUE(shot) << name << ": " << shot.error();
    EXPECT_TRUE(xvfb.request_close(*window));
    auto status = program->wait(fixtures::window_patience);
    EXPECT_TRUE(status && platform::exited_successfully(*status)) << program->state();
    ::umount("/etc/os-release");
    if (!shot) return {};
    (void)fixtures::save_png(
        *shot, std::string(SOLVANE_BINARY_DIR) + "/screenshots/glyphs-" + name + ".png");
    return *shot;
}

TEST(GuiGlyphFallbackWindow, CjkAndHangulShowInTheirOwnGlyphsAndUnknownCharactersAsReplacement) {
    isolated([] {
        fixtures::Xvfb xvfb;
        SOLVANE_START_XVFB(xvfb);
        // Three characters, each three bytes long in UTF-8, in the same places.
        auto replaced =
            system_info_picture(xvfb, "replacement", "Test \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD",
                                [](const Screenshot&) { return true; });
        ASSERT_TRUE(replaced);
        // 中文 가: waits until the glyphs replace U+FFFD, which they must within the wait.
        auto cjk = system_info_picture(xvfb, "cjk", "Test \xE4\xB8\xAD\xE6\x96\x87 \xEA\xB0\x80",
                                       [&](const Screenshot& s) { return s.rgb != replaced->rgb; });
        EXPECT_TRUE(cjk) << "the CJK name is drawn as U+FFFD";
        // U+0378, U+0379, U+0380 are unassigned: no font has them.
        auto unknown = system_info_picture(xvfb, "unknown", "Test \xCD\xB8\xCD\xB9 \xCE\x80",
                                           [](const Screenshot&) { return true; });
        ASSERT_TRUE(unknown);
        EXPECT_TRUE(unknown->rgb == replaced->rgb) << "unknown characters are not U+FFFD";
    });
}

}  // namespace
