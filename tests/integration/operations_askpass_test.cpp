// The window's answer to sudo's password question, with a stand-in for sudo that asks through
// the askpass as sudo does (SUDO_ASKPASS, run as its own child) and reports what it got: the
// password goes to the askpass that the started program itself runs, once, and to nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <variant>

#include "gui/operations/askpass.h"
#include "gui/operations/runner.h"
#include "platform/channel.h"
#include "platform/process.h"
#include "tests/integration/backend_support.h"
#include "tests/integration/operations_support.h"

namespace {

using operations_support::ScratchDir;

constexpr const char* password = "correct horse battery staple";

struct Asked {
    platform::Status result;
    std::string output;
};

// Runs `sudo_text` under bash as the program of a root command line, with the password.
Asked ask(const std::string& sudo_text) {
    platform::Command stand_in("/bin/bash");
    stand_in.arg("-c").arg(sudo_text);
    auto [sender, receiver] = platform::make_channel<operations::Event>();
    Asked asked;
    asked.result =
        operations::stream_as_root(std::move(stand_in), platform::WipingText(password), sender);
    while (auto event = receiver.try_recv())
        if (auto* piece = std::get_if<operations::Output>(&*event)) asked.output += piece->text;
    return asked;
}

TEST(OperationsAskpass, OnlyTheFirstQuestionOfTheStartedProgramIsAnswered) {
    ScratchDir dir;
    std::string answers = dir.path() + "/answer";
    Asked asked = ask(
        // sudo's own input is closed from the start: nothing may wait there for a root program.
        "printf 'input %s\\n' \"$(/usr/bin/wc -c)\"\n"
        // Not sudo's child: a program that sudo runs, asking on its own account.
        "/bin/bash -c '\"$SUDO_ASKPASS\" \"\" > " +
        answers +
        ".grandchild; echo \"grandchild $?\"'\n"
        "\"$SUDO_ASKPASS\" '' > " +
        answers +
        ".first; echo \"first $?\"\n"
        "\"$SUDO_ASKPASS\" '' > " +
        answers + ".second; echo \"second $?\"\n");
    ASSERT_TRUE(asked.result) << asked.result.error() << "\n" << asked.output;
    EXPECT_EQ(asked.output, "input 0\ngrandchild 1\nfirst 0\nsecond 1\n");
    EXPECT_EQ(fixtures::read_file(answers + ".grandchild"), "");
    EXPECT_EQ(fixtures::read_file(answers + ".first"), std::string(password) + "\n");
    EXPECT_EQ(fixtures::read_file(answers + ".second"), "");
}

// A window killed while it listens leaves its socket folder; the next start removes it, and
// nothing else: not a live window's folder, nor a look-alike that is no folder of ours.
TEST(OperationsAskpass, AKilledWindowsSocketFolderGoesAtTheNextStart) {
    ScratchDir temp;
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        auto listener = operations::AskpassListener::open();
        if (!listener) ::_exit(1);
        const char ready = 'r';
        (void)::write(report[1], &ready, 1);
        ::raise(SIGKILL);
    }
    ::close(report[1]);
    char ready = 0;
    ASSERT_EQ(::read(report[0], &ready, 1), 1) << "the killed window never listened";
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto left = backend_tests::directory_entries(temp.path());
    ASSERT_EQ(left.size(), 1u) << "the killed window left no folder";

    auto live = operations::AskpassListener::open();
    ASSERT_TRUE(live) << live.error();
    const std::string look_alike = temp.path() + "/.solvane-askpass.link";
    ASSERT_EQ(::symlink("/", look_alike.c_str()), 0);
    const std::string unset_up = temp.path() + "/.solvane-askpass.empty";
    ASSERT_EQ(::mkdir(unset_up.c_str(), 0700), 0);

    operations::remove_abandoned_askpass_folders();
    auto after = backend_tests::directory_entries(temp.path());
    EXPECT_EQ(std::count(after.begin(), after.end(), left[0]), 0) << "the killed window's folder";
    EXPECT_EQ(after.size(), 3u) << "the live window's folder, the link and the empty folder";
}

}  // namespace
