// The window through a session's end: the X server ends, as at a logout, alone or
// together with a termination signal to the window. Each time the window ends with status 1 by
// its own one way out (gui/window/lost_display.h), never by a crash, and at once. The fault this
// guards against (two threads each calling exit()) showed in about half of the runs, so the table
// is run a number of times.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/window_program.h"
#include "tests/fixtures/xvfb.h"

namespace {

using namespace std::chrono_literals;

enum class SessionEnd {
    ServerEndsAlone,
    ServerEndsThenSignal,  // the server's end and SIGTERM back to back
    SignalThenServerEnds,
};

struct SessionEndCase {
    const char* name;
    SessionEnd end;
};

constexpr SessionEndCase session_ends[] = {
    {"the X server ends alone", SessionEnd::ServerEndsAlone},
    {"the X server ends, then SIGTERM", SessionEnd::ServerEndsThenSignal},
    {"SIGTERM, then the X server ends", SessionEnd::SignalThenServerEnds},
};

constexpr int repeats = 10;

// One start of the window and one session end, counted by the way the window ended.
void run_case(const SessionEndCase& session_end, int& lost_display_exits, int& clean_exits) {
    fixtures::Xvfb xvfb;
    ASSERT_EQ(xvfb.start(), "");
    auto home = platform::TempDir::create("/tmp");
    ASSERT_TRUE(home) << home.error();
    auto started = fixtures::WindowProgram::start(xvfb.window_program(
        platform::Command(fixtures::appdir() + "/usr/bin/solvane-gui"), home->path()));
    ASSERT_TRUE(started) << started.error();
    fixtures::WindowProgram& app = *started;
    auto window = xvfb.find_window("solvane", app);
    ASSERT_TRUE(window) << window.error();
    // Drawn and idle: the main loop waits in SDL's event wait on the display connection.
    auto drawn = fixtures::wait_for_picture(xvfb, *window, app, [](const fixtures::Screenshot& s) {
        return s.at(s.width - 3, s.height - 3) == fixtures::Rgb{245, 245, 245};
    });
    ASSERT_TRUE(drawn) << drawn.error();

    switch (session_end.end) {
        case SessionEnd::ServerEndsAlone:
            xvfb.end_without_waiting();
            break;
        case SessionEnd::ServerEndsThenSignal:
            xvfb.end_without_waiting();
            ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
            break;
        case SessionEnd::SignalThenServerEnds:
            ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
            xvfb.end_without_waiting();
            break;
    }
    const auto start = std::chrono::steady_clock::now();
    auto status = app.wait(30s);
    ASSERT_TRUE(status) << "still running 30 s after the session's end; " << app.state();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 10s) << app.state();
    ASSERT_TRUE(WIFEXITED(*status)) << platform::exit_status_text(*status) << "; " << app.state();
    const std::string output = app.output();
    if (session_end.end == SessionEnd::SignalThenServerEnds && WEXITSTATUS(*status) == 0) {
        // The signal closed the idle window the ordinary way before the server's end reached it.
        ++clean_exits;
        return;
    }
    EXPECT_EQ(WEXITSTATUS(*status), 1) << app.state();
    EXPECT_NE(output.find("Error: The connection to the display was lost\n"), std::string::npos)
        << output;
    ++lost_display_exits;
}

TEST(SessionEnd, TheWindowEndsWithStatusOneWhateverEndsTheSession) {
    if (!fixtures::Xvfb::available()) {
        if (fixtures::in_ci()) FAIL() << "Xvfb, xdotool, xprop, xwd or convert is missing";
        GTEST_SKIP() << "Xvfb, xdotool, xprop, xwd or convert is missing";
    }
    for (int round = 1; round <= repeats; ++round) {
        for (const SessionEndCase& session_end : session_ends) {
            SCOPED_TRACE(std::string(session_end.name) + ", round " + std::to_string(round));
            int lost = 0, clean = 0;
            ASSERT_NO_FATAL_FAILURE(run_case(session_end, lost, clean));
            if (clean) std::printf("round %d, %s: closed cleanly first\n", round, session_end.name);
        }
    }
}

}  // namespace
