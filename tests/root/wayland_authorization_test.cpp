// A password typed on Wayland through a keyboard that came after the window authorizes: a
// throwaway sudo user runs a headless sway that has no keyboard and the setup utility on it. New
// virtual keyboards (wtype) then open the authorization dialog with Tab and Enter, type the
// user's password and press Enter: the real sudo accepts it, the image is installed into
// /usr/local/bin (a private tmpfs, like the launcher's and the icon's folders) and the installed
// window opens on the same sway. Nothing on the machine changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/memory_scan.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/sandbox.h"
#include "tests/fixtures/sway.h"

namespace {

using namespace std::chrono_literals;
using fixtures::Rgb;
using fixtures::Screenshot;

constexpr const char* image = "/usr/local/bin/solvane.AppImage";

constexpr Rgb light_panel{245, 245, 245};
constexpr Rgb light_accent{48, 140, 230};  // the ring around the focused control

// A spot of the main panel clear of every control and of the centred dialogs.
bool dimmed(const Screenshot& shot) {
    const Rgb spot = shot.at(shot.width - 60, shot.height / 3);
    return spot != light_panel && spot.r < light_panel.r && spot.r == spot.g && spot.g == spot.b;
}

bool shows_focus(const Screenshot& shot) {
    int ring = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) ring += shot.at(x, y) == light_accent;
    return ring >= 100;
}

// The process id sway gives for the window with `app_id`; 0 when it shows none.
pid_t window_pid(const fixtures::Sway& sway, const std::string& app_id) {
    auto tree = sway.run_tool("/usr/bin/swaymsg", {"-t", "get_tree"});
    if (!tree) return 0;
    const size_t at = tree->find("\"app_id\": \"" + app_id + "\"");
    if (at == std::string::npos) return 0;
    // A view's fields come as one object: its "pid" is the last one before its "app_id".
    const size_t pid = tree->rfind("\"pid\": ", at);
    return pid == std::string::npos ? 0 : std::stoi(tree->substr(pid + 7));
}

pid_t parent_of(pid_t pid) {
    const std::string status = fixtures::read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t line = status.find("\nPPid:");
    return line == std::string::npos ? 0 : std::stoi(status.substr(line + 6));
}

class WaylandAuthorization : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fixtures::Sway::available()) {
            if (fixtures::in_ci()) FAIL() << "sway, swaymsg, grim, wtype or setpriv is missing";
            GTEST_SKIP() << "sway, swaymsg, grim, wtype or setpriv is missing";
        }
        // The installed window outlives the setup utility that starts it; as a subreaper this
        // process inherits its image's stub and can end it.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        for (const char* directory : {"/usr/local/bin", "/usr/local/libexec",
                                      "/usr/share/applications", "/usr/share/icons"})
            fixtures::mount_tmpfs(directory);
        user_ = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        temp_ = user_.home + "/tmp";
        ASSERT_EQ(::mkdir(temp_.c_str(), 0700), 0);
        ASSERT_EQ(::chown(temp_.c_str(), user_.uid, user_.gid), 0);
        sway_.emplace(fixtures::Sway::User{user_.uid, user_.gid});
        ASSERT_EQ(sway_->start(), "");
    }

    void TearDown() override {
        if (!sway_) return;
        for (const char* app_id : {"solvane", "orvik-setup-utility"})
            (void)sway_->run_tool("/usr/bin/swaymsg",
                                  {"[app_id=\"" + std::string(app_id) + "\"]", "kill"});
        if (setup_) (void)setup_->wait(fixtures::window_patience);
        if (image_stub_) {
            // The stub ends with the installed window and then removes its unpacked tree.
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            int status = 0;
            while (::waitpid(image_stub_, &status, WNOHANG) == 0 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
        }
        setup_.reset();
        sway_.reset();
    }

    void type(const std::vector<std::string>& args) {
        // The keyboard appears while the window is idle (tests/window/wayland_keyboard_test.cpp).
        ASSERT_TRUE(
            fixtures::wait_for_picture(*sway_, *setup_, [](const Screenshot&) { return true; }));
        auto typed = sway_->type(args);
        ASSERT_TRUE(typed) << typed.error();
    }

    template <class Ready>
    platform::Status picture(Ready ready) {
        auto shot = fixtures::wait_for_picture(*sway_, *setup_, ready);
        if (!shot) return platform::fail(shot.error());
        return {};
    }

    fixtures::TestUser user_;
    std::string temp_;
    std::optional<fixtures::Sway> sway_;
    std::optional<fixtures::WindowProgram> setup_;
    pid_t image_stub_ = 0;
};

TEST_F(WaylandAuthorization, APasswordFromALateKeyboardReachesSudo) {
    platform::Command command =
        sway_->window_program(fixtures::appdir() + "/usr/bin/orvik-setup-utility", user_.home,
                              {{"USER", user_.name},
                               {"LOGNAME", user_.name},
                               {"TMPDIR", temp_},
                               {"PATH", "/usr/local/sbin:/usr/local/bin:/usr/bin:/bin"}});
    command.working_directory = user_.home;
    auto started = fixtures::WindowProgram::start(command);
    ASSERT_TRUE(started) << started.error();
    setup_.emplace(std::move(*started));
    auto shown = sway_->wait_for_window("orvik-setup-utility", *setup_);
    ASSERT_TRUE(shown) << shown.error();
    ASSERT_FALSE(fixtures::exists(image));

    ASSERT_NO_FATAL_FAILURE(type({"-k", "Tab"}));
    auto focused = picture(shows_focus);
    ASSERT_TRUE(focused) << "Tab showed no focus: " << focused.error();
    ASSERT_NO_FATAL_FAILURE(type({"-k", "Return"}));
    auto asked = picture(dimmed);
    ASSERT_TRUE(asked) << "Enter did not open the authorization dialog: " << asked.error();
    ASSERT_NO_FATAL_FAILURE(type({user_.password}));
    ASSERT_NO_FATAL_FAILURE(type({"-k", "Return"}));

    // sudo took the password: the image is in place, and the installed window opens.
    auto installed = fixtures::eventually([] { return fixtures::exists(image); }, *setup_);
    ASSERT_TRUE(installed) << "nothing was installed: " << installed.error();
    EXPECT_EQ(fixtures::read_file(image),
              fixtures::read_file(fixtures::appdir() +
                                  "/usr/share/solvane/payload/Solvane-x86_64.AppImage"));
    auto held = fixtures::process_memory_holds(setup_->pid(), user_.password);
    ASSERT_TRUE(held) << held.error();
    EXPECT_FALSE(*held) << "the setup window still holds the typed password";
    auto opened = sway_->wait_for_window("solvane", *setup_);
    ASSERT_TRUE(opened) << "the installed window did not open: " << opened.error();
    const pid_t installed_window = window_pid(*sway_, "solvane");
    ASSERT_NE(installed_window, 0);
    image_stub_ = parent_of(installed_window);
    EXPECT_EQ(fixtures::read_file("/proc/" + std::to_string(image_stub_) + "/cmdline"),
              std::string("/bin/bash") + '\0' + image + '\0');
}

}  // namespace
