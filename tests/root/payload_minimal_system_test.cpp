// The application image on a desktop that has only what every desktop has: the system's SDL2,
// stb and GLVND's libOpenGL are hidden behind an overlay of the library directory, and no font
// is installed. The window must still open (with the bundled toolkit and the built-in font).
#include <glob.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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

constexpr const char* library_directory = "/usr/lib/x86_64-linux-gnu";

void remove_matching(const std::string& pattern) {
    glob_t found{};
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i)
            EXPECT_EQ(::unlink(found.gl_pathv[i]), 0) << found.gl_pathv[i];
    }
    ::globfree(&found);
}

TEST(PayloadMinimalSystem, TheImageOpensItsWindowWithoutSdlStbOpenGlOrFonts) {
    isolated([] {
        // The server starts before its libraries' directory changes under it.
        fixtures::Xvfb xvfb;
        SOLVANE_START_XVFB(xvfb);
        fixtures::overlay_directory(library_directory);
        for (const char* library : {"libOpenGL.so*", "libSDL2-2.0.so*", "libstb.so*"})
            remove_matching(std::string(library_directory) + "/" + library);
        fixtures::mount_tmpfs("/usr/share/fonts");

        auto home = platform::TempDir::create("/tmp");
        auto temp = platform::TempDir::create("/tmp");
        ASSERT_TRUE(home && temp);
        platform::Command command = xvfb.window_program(
            platform::Command(fixtures::appdir() +
                              "/usr/share/solvane/payload/Solvane-x86_64.AppImage"),
            home->path());
        command.env("TMPDIR", temp->path());
        auto image = fixtures::WindowProgram::start(command);
        ASSERT_TRUE(image) << image.error();

        auto window = xvfb.find_window("solvane", *image);
        ASSERT_TRUE(window) << window.error();
        std::string pid = std::to_string(image->pid());
        std::string children = read_file("/proc/" + pid + "/task/" + pid + "/children");
        std::string maps = read_file("/proc/" + children.substr(0, children.find(' ')) + "/maps");
        EXPECT_EQ(maps.find("libOpenGL"), std::string::npos);
        EXPECT_NE(maps.find("/usr/lib/libSDL2-2.0.so.0"), std::string::npos) << "the bundled SDL2";

        ASSERT_TRUE(xvfb.request_close(*window));
        auto status = image->wait(fixtures::window_patience);
        ASSERT_TRUE(status) << "the window did not close; " << image->state();
        EXPECT_TRUE(platform::exited_successfully(*status)) << platform::exit_status_text(*status);
    });
}

}  // namespace
