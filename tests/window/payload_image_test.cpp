// The application image the build packs, started like the installed copy from another directory:
// the installed-mode window runs from a private unpacked tree in the installed layout, with the
// bundled libraries, and the tree is gone once the window has closed, or once the image's
// process was told to terminate.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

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
#include "tests/fixtures/window_program.h"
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

// The image started on a private Xvfb with a private home, TMPDIR and working directory, up to
// its window; the program it unpacked and started is its only child.
class PayloadImageWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        SOLVANE_START_XVFB(xvfb_);
        platform::Command command = xvfb_.window_program(
            platform::Command(fixtures::appdir() +
                              "/usr/share/solvane/payload/Solvane-x86_64.AppImage"),
            home_.path());
        command.env("TMPDIR", temp_.path());
        command.working_directory = elsewhere_.path();
        auto started = fixtures::WindowProgram::start(command);
        ASSERT_TRUE(started) << started.error();
        image_.emplace(std::move(*started));

        auto window = xvfb_.find_window("solvane", *image_);
        ASSERT_TRUE(window) << window.error();
        window_ = *window;

        std::string pid = std::to_string(image_->pid());
        std::string children = read_file("/proc/" + pid + "/task/" + pid + "/children");
        program_pid_ = children.substr(0, children.find(' '));
        ASSERT_FALSE(program_pid_.empty());
        std::string exe = platform::canonical_path("/proc/" + program_pid_ + "/exe").value_or("");
        ASSERT_TRUE(exe.ends_with("/usr/bin/solvane-gui")) << exe;
        tree_ = exe.substr(0, exe.size() - std::string_view("/usr/bin/solvane-gui").size());
    }

    // The image ended with `expected` as its status, printed nothing and left no tree behind.
    void expect_ended_tidily(int expected) {
        auto status = image_->wait(fixtures::window_patience);
        ASSERT_TRUE(status) << "the image did not end; " << image_->state();
        ASSERT_TRUE(WIFEXITED(*status)) << platform::exit_status_text(*status);
        EXPECT_EQ(WEXITSTATUS(*status), expected);
        EXPECT_EQ(image_->output(), "");
        EXPECT_FALSE(exists(tree_));
        EXPECT_FALSE(exists("/proc/" + program_pid_ + "/exe"));
    }

    fixtures::Xvfb xvfb_;
    platform::TempDir home_ = temp_dir(), elsewhere_ = temp_dir(), temp_ = temp_dir();
    std::optional<fixtures::WindowProgram> image_;
    std::string window_, program_pid_, tree_;
};

TEST_F(PayloadImageWindow, RunsTheInstalledModeWindowFromAPrivateTreeAndRemovesIt) {
    EXPECT_EQ(platform::parent_path(tree_).value_or(""),
              platform::canonical_path(temp_.path()).value_or("?"));
    EXPECT_EQ(platform::canonical_path("/proc/" + program_pid_ + "/cwd").value_or(""),
              platform::canonical_path(elsewhere_.path()).value_or("?"));

    // What the window finds beside its executable and two levels up is inside the tree, and its
    // toolkit library is the bundled one.
    EXPECT_TRUE(exists(tree_ + "/usr/bin/solvane"));
    EXPECT_TRUE(exists(tree_ + "/scripts/detect-package-managers.sh"));
    EXPECT_NE(
        read_file("/proc/" + program_pid_ + "/maps").find(tree_ + "/usr/lib/libSDL2-2.0.so.0"),
        std::string::npos);

    ASSERT_TRUE(xvfb_.request_close(window_));
    expect_ended_tidily(0);
}

// What a task manager does to the process it shows for the application: the window takes the
// signal as a close request, so the image ends as after a close.
TEST_F(PayloadImageWindow, TerminatingTheImageClosesTheWindowAndRemovesTheTree) {
    ASSERT_EQ(::kill(image_->pid(), SIGTERM), 0);
    expect_ended_tidily(0);
    EXPECT_FALSE(xvfb_.run_tool("/usr/bin/xdotool", {"search", "--classname", "solvane"}));
}

}  // namespace
