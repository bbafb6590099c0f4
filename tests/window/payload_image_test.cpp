// The application image the build packs, started like the installed copy from another directory:
// the installed-mode window runs from a private unpacked tree in the installed layout, with the
// bundled libraries, and the tree is gone once the window has closed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/xvfb.h"

namespace {

using fixtures::exists;
using fixtures::in_ci;
using fixtures::read_file;

using namespace std::chrono_literals;

platform::TempDir temp_dir() {
    auto dir = platform::TempDir::create("/tmp");
    if (!dir) throw std::runtime_error(dir.error());
    return std::move(*dir);
}

TEST(PayloadImageWindow, RunsTheInstalledModeWindowFromAPrivateTreeAndRemovesIt) {
    if (!fixtures::Xvfb::available()) {
        if (in_ci()) FAIL() << "Xvfb, xdotool, xprop, xwd or convert is missing";
        GTEST_SKIP() << "Xvfb, xdotool, xprop, xwd or convert is missing";
    }
    fixtures::Xvfb xvfb;
    ASSERT_EQ(xvfb.start(), "");
    platform::TempDir home = temp_dir(), elsewhere = temp_dir(), temp = temp_dir();

    platform::Command command =
        xvfb.window_program(platform::Command(fixtures::appdir() +
                                              "/usr/share/solvane/payload/Solvane-x86_64.AppImage"),
                            home.path());
    command.env("TMPDIR", temp.path());
    command.working_directory = elsewhere.path();
    auto image = fixtures::WindowProgram::start(command);
    ASSERT_TRUE(image) << image.error();

    auto window = xvfb.find_window("solvane", *image);
    ASSERT_TRUE(window) << window.error();

    // The window program is the image's only child.
    std::string pid = std::to_string(image->pid());
    std::string children = read_file("/proc/" + pid + "/task/" + pid + "/children");
    std::string program_pid = children.substr(0, children.find(' '));
    ASSERT_FALSE(program_pid.empty());
    std::string exe = platform::canonical_path("/proc/" + program_pid + "/exe").value_or("");
    ASSERT_TRUE(exe.ends_with("/usr/bin/solvane-gui")) << exe;
    std::string tree = exe.substr(0, exe.size() - std::string_view("/usr/bin/solvane-gui").size());
    EXPECT_EQ(platform::parent_path(tree).value_or(""),
              platform::canonical_path(temp.path()).value_or("?"));
    EXPECT_EQ(platform::canonical_path("/proc/" + program_pid + "/cwd").value_or(""),
              platform::canonical_path(elsewhere.path()).value_or("?"));

    // What the window finds beside its executable and two levels up is inside the tree, and its
    // toolkit library is the bundled one.
    EXPECT_TRUE(exists(tree + "/usr/bin/solvane"));
    EXPECT_TRUE(exists(tree + "/scripts/detect-package-managers.sh"));
    EXPECT_NE(read_file("/proc/" + program_pid + "/maps").find(tree + "/usr/lib/libSDL2-2.0.so.0"),
              std::string::npos);

    ASSERT_TRUE(xvfb.request_close(*window));
    auto status = image->wait(fixtures::window_patience);
    ASSERT_TRUE(status) << "the window did not close; " << image->state();
    EXPECT_TRUE(platform::exited_successfully(*status)) << platform::exit_status_text(*status);
    EXPECT_EQ(image->output(), "");
    EXPECT_FALSE(exists(tree));
}

}  // namespace
