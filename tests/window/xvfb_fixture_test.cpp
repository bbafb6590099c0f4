// The X server fixture itself: it outlives its clients unchanged, and every wait for a program's
// window or state ends as soon as that program has ended, telling how it ended and what it wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/process.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/xvfb.h"

namespace {

using fixtures::in_ci;
using namespace std::chrono_literals;

// Far longer than the programs below run: a wait that ends with "the program ended first" did not
// sit out its limit.
constexpr auto forever = std::chrono::minutes(10);

class XvfbFixture : public ::testing::Test {
  protected:
    void SetUp() override { SOLVANE_START_XVFB(xvfb_); }

    // A program that writes a line and exits with status 3 without opening a window.
    fixtures::WindowProgram failing_program() {
        platform::Command command("/bin/sh");
        command.args = {"-c", "echo 'Cannot start the window system' >&2; exit 3"};
        auto started =
            fixtures::WindowProgram::start(xvfb_.window_program(command, "/nonexistent"));
        if (!started) throw std::runtime_error(started.error());
        return std::move(*started);
    }

    fixtures::Xvfb xvfb_;
};

// A server that reset when its last client left would drop a program connecting at that moment.
TEST_F(XvfbFixture, ServerKeepsWhatALeavingLastClientSet) {
    auto set = xvfb_.run_tool("/usr/bin/xprop", {"-root", "-f", "_SOLVANE_PROBE", "8s", "-set",
                                                 "_SOLVANE_PROBE", "kept"});
    ASSERT_TRUE(set) << set.error();
    auto read = xvfb_.run_tool("/usr/bin/xprop", {"-root", "_SOLVANE_PROBE"});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "_SOLVANE_PROBE(STRING) = \"kept\"\n");
}

TEST_F(XvfbFixture, WaitsEndWhenTheProgramEndsAndTellHowItEnded) {
    {
        auto program = failing_program();
        auto found = xvfb_.find_window("never-shown", program, forever);
        ASSERT_FALSE(found);
        EXPECT_NE(found.error().find("the program ended first; the program ended (exit status: 3)"),
                  std::string::npos)
            << found.error();
        EXPECT_NE(found.error().find("Cannot start the window system"), std::string::npos)
            << found.error();
        EXPECT_NE(found.error().find("Xvfb " + xvfb_.display() + " runs"), std::string::npos)
            << found.error();
    }
    {
        auto program = failing_program();
        auto held = fixtures::eventually([] { return false; }, program, forever);
        ASSERT_FALSE(held);
        EXPECT_NE(held.error().find("(exit status: 3)"), std::string::npos) << held.error();
        auto status = program.wait(forever);
        ASSERT_TRUE(status) << "the status was lost to the wait";
        EXPECT_EQ(platform::exit_status_text(*status), "exit status: 3");
    }
}

TEST_F(XvfbFixture, WaitForAProgramThatStillRunsSaysSoWhenItGivesUp) {
    platform::Command command("/bin/sh");
    command.args = {"-c", "echo started; exec sleep 600"};
    auto program = fixtures::WindowProgram::start(command);
    ASSERT_TRUE(program) << program.error();
    ASSERT_TRUE(fixtures::eventually([&] { return program->output() == "started\n"; }, *program));
    auto held = fixtures::eventually([] { return false; }, *program, 200ms);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), "not within 200 ms; the program still runs; its output: \"started\n\"");
}

}  // namespace
