// The window's answer to sudo's password question, with a stand-in for sudo that asks through
// the askpass as sudo does (SUDO_ASKPASS, run as its own child) and reports what it got: the
// password goes to the askpass that the started program itself runs, once, and to nothing else.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "gui/operations/runner.h"
#include "platform/channel.h"
#include "platform/process.h"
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

}  // namespace
