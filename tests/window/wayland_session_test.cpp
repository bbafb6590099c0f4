// The window on native Wayland through the compositor's end: a headless sway as the
// compositor, the window on it with SDL's Wayland driver. When the compositor goes away, alone or
// together with a termination signal, the window ends at once instead of spinning on the dead
// connection: with status 1, or with 0 when the signal closed it the ordinary way first. Skipped
// without sway (failed under CI). sway refuses to run as root: run as root, the test runs sway and
// the window as the user nobody.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/window_program.h"
#include "tests/fixtures/xvfb.h"

namespace {

using namespace std::chrono_literals;

constexpr uid_t nobody = 65534;

bool sway_available() { return ::access("/usr/bin/sway", X_OK) == 0; }

// A command run as the test's user, or as nobody when the test runs as root, with exactly the
// environment given.
platform::Command as_user(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& environment) {
    platform::Command command(program);
    command.args = args;
    if (::geteuid() == 0) {
        command = platform::Command("/usr/bin/setpriv");
        command.args = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
        command.args.insert(command.args.end(), args.begin(), args.end());
    }
    command.clear_environment = true;
    command.env("PATH", "/usr/bin:/bin");
    for (const auto& [name, value] : fixtures::window_sanitizer_environment())
        command.env(name, value);
    for (const auto& [name, value] : environment) command.env(name, value);
    return command;
}

// A directory for the user that runs sway and the window, in `directory`.
bool user_directory(std::optional<platform::TempDir>& directory) {
    auto created = platform::TempDir::create("/tmp");
    if (!created) return false;
    directory.emplace(std::move(*created));
    return ::geteuid() != 0 || ::chown(directory->path().c_str(), nobody, nobody) == 0;
}

std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

class WaylandSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!sway_available()) {
            if (fixtures::in_ci()) FAIL() << "sway is missing";
            GTEST_SKIP() << "sway is missing";
        }
    }

    // Starts a headless sway with no input devices, on a runtime directory of its own; the
    // name of its Wayland socket.
    void start_compositor() {
        ASSERT_TRUE(user_directory(runtime_));
        ::chmod(runtime_->path().c_str(), 0700);
        const std::string config = runtime_->path() + "/sway.conf";
        std::ofstream(config) << "xwayland disable\n";
        auto started =
            fixtures::WindowProgram::start(as_user("/usr/bin/sway", {"-c", config},
                                                   {{"HOME", runtime_->path()},
                                                    {"XDG_RUNTIME_DIR", runtime_->path()},
                                                    {"WLR_BACKENDS", "headless"},
                                                    {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                    {"WLR_RENDERER", "pixman"}}));
        ASSERT_TRUE(started) << started.error();
        sway_.emplace(std::move(*started));
        auto found = fixtures::eventually(
            [&] {
                for (const std::string& name : entries(runtime_->path()))
                    if (name.starts_with("wayland-") && !name.ends_with(".lock")) socket_ = name;
                return !socket_.empty();
            },
            *sway_, 30s);
        ASSERT_TRUE(found) << "sway never opened its socket: " << found.error();
    }

    // Starts the installed-mode window on the compositor and waits until sway shows it.
    void start_window() {
        ASSERT_TRUE(user_directory(home_));
        auto started = fixtures::WindowProgram::start(
            as_user(fixtures::appdir() + "/usr/bin/solvane-gui", {},
                    {{"HOME", home_->path()},
                     {"XDG_CONFIG_HOME", home_->path() + "/config"},
                     {"XDG_DATA_HOME", home_->path() + "/data"},
                     {"XDG_RUNTIME_DIR", runtime_->path()},
                     {"WAYLAND_DISPLAY", socket_},
                     {"SDL_VIDEODRIVER", "wayland"},
                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}}));
        ASSERT_TRUE(started) << started.error();
        app_.emplace(std::move(*started));
        auto shown = fixtures::eventually(
            [&] {
                auto tree = platform::run_collect(
                    as_user("/usr/bin/swaymsg", {"-t", "get_tree"},
                            {{"XDG_RUNTIME_DIR", runtime_->path()}, {"SWAYSOCK", sway_socket()}}));
                return tree &&
                       tree->standard_output.find("\"app_id\": \"solvane\"") != std::string::npos;
            },
            *app_, 60s);
        ASSERT_TRUE(shown) << "sway never showed the window: " << shown.error();
        // Its first frames drawn, the window waits for events.
        std::this_thread::sleep_for(1s);
        ASSERT_FALSE(app_->ended()) << app_->state();
    }

    std::string sway_socket() {
        for (const std::string& name : entries(runtime_->path()))
            if (name.starts_with("sway-ipc.")) return runtime_->path() + "/" + name;
        return {};
    }

    std::optional<platform::TempDir> runtime_, home_;
    std::optional<fixtures::WindowProgram> sway_, app_;
    std::string socket_;
};

constexpr int repeats = 10;

TEST_F(WaylandSession, TheWindowEndsWithStatusOneWhenTheCompositorGoesAway) {
    for (int round = 1; round <= repeats; ++round) {
        for (bool with_signal : {false, true}) {
            SCOPED_TRACE(std::string(with_signal ? "the compositor ends, then SIGTERM"
                                                 : "the compositor ends alone") +
                         ", round " + std::to_string(round));
            ASSERT_NO_FATAL_FAILURE(start_compositor());
            ASSERT_NO_FATAL_FAILURE(start_window());
            ASSERT_EQ(::kill(sway_->pid(), SIGTERM), 0);
            if (with_signal) {
                ASSERT_EQ(::kill(app_->pid(), SIGTERM), 0);
            }
            const auto start = std::chrono::steady_clock::now();
            auto status = app_->wait(30s);
            ASSERT_TRUE(status) << "still running 30 s after the compositor's end; "
                                << app_->state();
            EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
            ASSERT_TRUE(WIFEXITED(*status)) << platform::exit_status_text(*status);
            if (with_signal && WEXITSTATUS(*status) == 0) {
                // The signal closed the idle window the ordinary way before the lost connection
                // reached it: an orderly end too.
                std::printf("round %d: the signal closed the window first\n", round);
            } else {
                EXPECT_EQ(WEXITSTATUS(*status), 1) << app_->state();
                EXPECT_NE(app_->output().find("Error: The connection to the display was lost\n"),
                          std::string::npos)
                    << app_->output();
            }
            (void)sway_->wait(30s);
            app_.reset();
            sway_.reset();
            home_.reset();
            runtime_.reset();
            socket_.clear();
        }
    }
}

}  // namespace
