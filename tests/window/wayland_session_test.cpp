// The window on native Wayland through the compositor's end: a headless sway as the
// compositor, the window on it with SDL's Wayland driver. When the compositor goes away, alone or
// together with a termination signal, the window ends at once instead of spinning on the dead
// connection: with status 1, or with 0 when the signal closed it the ordinary way first. Skipped
// without sway (failed under CI). Run as root, sway and the window run as the user nobody
// (tests/fixtures/sway.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/process.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/sway.h"
#include "tests/fixtures/window_pictures.h"
#include "tests/fixtures/window_program.h"

namespace {

using namespace std::chrono_literals;

class WaylandSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fixtures::Sway::available()) {
            if (fixtures::in_ci()) FAIL() << "sway, swaymsg, grim, wtype or setpriv is missing";
            GTEST_SKIP() << "sway, swaymsg, grim, wtype or setpriv is missing";
        }
    }

    // Starts a headless sway and the installed-mode window on it, and waits until sway shows it.
    void start_compositor_and_window() {
        sway_.emplace();
        ASSERT_EQ(sway_->start(), "");
        auto home = sway_->user_directory();
        ASSERT_TRUE(home) << home.error();
        auto started = fixtures::WindowProgram::start(
            sway_->window_program(fixtures::appdir() + "/usr/bin/solvane-gui", *home));
        ASSERT_TRUE(started) << started.error();
        app_.emplace(std::move(*started));
        auto shown = sway_->wait_for_window("solvane", *app_, 60s);
        ASSERT_TRUE(shown) << shown.error();
        // Its panel drawn and the picture still, the window waits for events.
        auto drawn = fixtures::wait_for_picture(*sway_, *app_, [](const fixtures::Screenshot& s) {
            return s.at(s.width - 3, s.height - 3) == fixtures::panel;
        });
        ASSERT_TRUE(drawn) << drawn.error();
        ASSERT_FALSE(app_->ended()) << app_->state();
    }

    std::optional<fixtures::Sway> sway_;
    std::optional<fixtures::WindowProgram> app_;
};

constexpr int repeats = 10;

TEST_F(WaylandSession, TheWindowEndsWithStatusOneWhenTheCompositorGoesAway) {
    for (int round = 1; round <= repeats; ++round) {
        for (bool with_signal : {false, true}) {
            SCOPED_TRACE(std::string(with_signal ? "the compositor ends, then SIGTERM"
                                                 : "the compositor ends alone") +
                         ", round " + std::to_string(round));
            ASSERT_NO_FATAL_FAILURE(start_compositor_and_window());
            ASSERT_EQ(::kill(sway_->server().pid(), SIGTERM), 0);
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
            app_.reset();
            sway_.reset();
        }
    }
}

}  // namespace
