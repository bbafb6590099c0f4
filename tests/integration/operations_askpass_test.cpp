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
#include <vector>

#include "gui/operations/askpass.h"
#include "gui/operations/runner.h"
#include "platform/accounts.h"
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
    std::vector<bool> refusals;  // PasswordRefused's wrong_password, in order
};

// What sudo makes of its prompt "%p" for the user's own password: the user's name; and an account
// other than the user's, as under rootpw or targetpw.
const std::string own_name = platform::account_name(::getuid());
const std::string other_name = own_name == "root" ? "nobody" : "root";

// Runs `sudo_text` under bash as the program of a root command line, with the password.
Asked ask(const std::string& sudo_text) {
    platform::Command stand_in("/bin/bash");
    stand_in.arg("-c").arg(sudo_text);
    auto [sender, receiver] = platform::make_channel<operations::Event>();
    Asked asked;
    asked.result =
        operations::stream_as_root(std::move(stand_in), platform::WipingText(password), sender);
    while (auto event = receiver.try_recv()) {
        if (auto* piece = std::get_if<operations::Output>(&*event)) asked.output += piece->text;
        if (auto* refused = std::get_if<operations::PasswordRefused>(&*event))
            asked.refusals.push_back(refused->wrong_password);
    }
    return asked;
}

// The started program's first question for the user's password gets it; a question of a program
// it runs gets nothing; a second question of its own (sudo asking again after a wrong password)
// kills it while it asks, so that the question never counts as a failed try.
TEST(OperationsAskpass, OnlyTheFirstQuestionOfTheStartedProgramIsAnswered) {
    ScratchDir dir;
    std::string answers = dir.path() + "/answer";
    Asked asked = ask(
        // sudo's own input is closed from the start: nothing may wait there for a root program.
        "printf 'input %s\\n' \"$(/usr/bin/wc -c)\"\n"
        // Not sudo's child: a program that sudo runs, asking on its own account.
        "/bin/bash -c '\"$SUDO_ASKPASS\" " +
        own_name + " > " + answers +
        ".grandchild; echo \"grandchild $?\"'\n"
        "\"$SUDO_ASKPASS\" " +
        own_name + " > " + answers +
        ".first; echo \"first $?\"\n"
        "\"$SUDO_ASKPASS\" " +
        own_name + " > " + answers + ".second; echo \"second $?\"\n");
    ASSERT_FALSE(asked.result) << asked.output;
    EXPECT_EQ(asked.result.error(), "Sorry, try again.");
    EXPECT_EQ(asked.output, "input 0\ngrandchild 1\nfirst 0\n");
    EXPECT_EQ(asked.refusals, std::vector<bool>{true});
    EXPECT_EQ(fixtures::read_file(answers + ".grandchild"), "");
    EXPECT_EQ(fixtures::read_file(answers + ".first"), std::string(password) + "\n");
    EXPECT_EQ(fixtures::read_file(answers + ".second"), "");
    EXPECT_EQ(operations::password_owner(), "");
}

// sudo asking for another account's password (rootpw, targetpw) is stopped at that question, and
// the window knows whose password to ask for; a question whose prompt names no account (a PAM
// module's own) gets the password typed.
TEST(OperationsAskpass, AQuestionForAnotherAccountsPasswordIsStoppedAndRemembered) {
    ScratchDir dir;
    const std::string answer = dir.path() + "/answer";
    const std::string ask_for = "\"$SUDO_ASKPASS\" %s > " + answer + "; echo \"asked $?\"\n";
    auto asking = [&](const std::string& prompt) {
        std::string text = ask_for;
        return text.replace(text.find("%s"), 2, prompt);
    };
    Asked for_other = ask(asking(other_name));
    ASSERT_FALSE(for_other.result) << for_other.output;
    EXPECT_EQ(for_other.result.error(), "sudo asks for the password of " + other_name + ".");
    EXPECT_EQ(for_other.output, "");
    EXPECT_EQ(for_other.refusals, std::vector<bool>{false});
    EXPECT_EQ(fixtures::read_file(answer), "");
    EXPECT_EQ(operations::password_owner(), other_name);

    for (const std::string& prompt : {other_name, std::string("'Verification code: '")}) {
        SCOPED_TRACE(prompt);
        Asked asked = ask(asking(prompt));
        ASSERT_TRUE(asked.result) << asked.result.error() << "\n" << asked.output;
        EXPECT_EQ(asked.output, "asked 0\n");
        EXPECT_EQ(fixtures::read_file(answer), std::string(password) + "\n");
    }
    // The user's own name again: the policy changed back.
    Asked own = ask(asking(own_name));
    EXPECT_EQ(own.refusals, std::vector<bool>{false});
    EXPECT_EQ(operations::password_owner(), "");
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
