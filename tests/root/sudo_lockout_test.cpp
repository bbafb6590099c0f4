// What the window costs a user under a lockout policy: the real sudo and PAM with pam_faillock
// (deny=3) in front of the password module, as throwaway users, each test in a private mount
// namespace with a tally folder of its own. A wrong password typed in the window counts once, as
// at a terminal; a fingerprint reader that gives up counts never; and whose password sudo wants is
// what the window asks for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "gui/fingerprint/fingerprint.h"
#include "gui/operations/askpass.h"
#include "gui/operations/privileged.h"
#include "platform/channel.h"
#include "platform/fd.h"
#include "platform/process.h"
#include "tests/fixtures/fprint_sudo_pam.h"
#include "tests/fixtures/sandbox.h"
#include "tests/root/operations_root_support.h"

namespace {

using namespace std::chrono_literals;
using fixtures::isolated;
using operations_root_support::expect_ran_fine;

// sudo's authentication under a lockout after three failures, as pam_faillock's manual sets it
// up; `before` comes first (a fingerprint module, say).
std::string lockout_stack(const std::string& tally, const std::string& before = "") {
    const std::string options = " dir=" + tally + " deny=3 unlock_time=900\n";
    return before + "auth requisite pam_faillock.so preauth" + options +
           "auth [success=1 default=ignore] pam_unix.so\n"
           "auth [default=die] pam_faillock.so authfail" +
           options + "auth sufficient pam_faillock.so authsucc" + options;
}

// The failed tries pam_faillock holds against `user`: the dated lines of `faillock --user`.
int failures(const std::string& tally, const std::string& user) {
    platform::Command faillock("/usr/sbin/faillock");
    faillock.arg("--dir").arg(tally).arg("--user").arg(user);
    faillock.streams(platform::Stdio::Null, platform::Stdio::Pipe, platform::Stdio::Null);
    auto child = platform::spawn(faillock);
    if (!child) {
        ADD_FAILURE() << child.error();
        return -1;
    }
    const std::string listing = platform::read_to_end(child->stdout_pipe().get()).value_or("");
    (void)child->wait();
    std::istringstream lines(listing);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += std::regex_search(line, std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2} "));
    return count;
}

struct RootRun {
    platform::Status result;
    std::vector<bool> refusals;  // PasswordRefused's wrong_password, in order
};

// A root script run as the window runs it, with `password` typed.
RootRun run_typed(const std::string& password) {
    auto [sender, receiver] = platform::make_channel<operations::Event>();
    RootRun run;
    run.result = operations::run_as_root({"true", {}, "orvik-gui", {}},
                                         platform::WipingText(password), false, sender);
    while (auto event = receiver.try_recv())
        if (auto* refused = std::get_if<operations::PasswordRefused>(&*event))
            run.refusals.push_back(refused->wrong_password);
    return run;
}

// One typo, then a second update with a typo: two failures, not four, so the right password still
// works afterwards. Each typo makes the window ask again.
TEST(SudoLockout, EachTypoCountsOnceAndTheRightPasswordStillWorks) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        const std::string tally = fixtures::make_shared_directory("faillock");
        fixtures::add_sudo_pam_lines(lockout_stack(tally));
        expect_ran_fine(fixtures::run_as(user, [&] {
            for (int typo = 1; typo <= 2; ++typo) {
                RootRun wrong = run_typed("wrong-" + user.password);
                ASSERT_FALSE(wrong.result);
                EXPECT_EQ(wrong.result.error(), "Sorry, try again.");
                EXPECT_EQ(wrong.refusals, std::vector<bool>{true});
            }
        }));
        EXPECT_EQ(failures(tally, user.name), 2);
        expect_ran_fine(fixtures::run_as(user, [&] {
            RootRun right = run_typed(user.password);
            EXPECT_TRUE(right.result) << right.result.error();
        }));
    });
}

// A reader that gives up (a module that fails stands in for it) lets the stack fall through to
// the password module: the touch ends there, at once, and counts nothing.
TEST(SudoLockout, AFingerprintReaderThatGivesUpCountsNoTry) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        const std::string tally = fixtures::make_shared_directory("faillock");
        fixtures::add_sudo_pam_lines(lockout_stack(
            tally, "auth [success=done default=ignore] pam_exec.so quiet /usr/bin/false\n"));
        expect_ran_fine(fixtures::run_as(user, [&] {
            const std::atomic<bool> cancelled{false};
            const auto started = std::chrono::steady_clock::now();
            EXPECT_FALSE(fingerprint::touch_validates("/usr/bin/sudo", cancelled, 60s));
            EXPECT_LT(std::chrono::steady_clock::now() - started, 30s)
                << "the touch waited for its time limit instead of ending at the question";
        }));
        EXPECT_EQ(failures(tally, user.name), 0);
    });
}

// Under rootpw sudo wants root's password: the window stops it at that question (no try
// counted), asks for root's password by name, and then answers root's password.
TEST(SudoLockout, UnderRootpwTheWindowAsksForRootsPasswordAndCountsNoTry) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL", "rootpw");
        const std::string tally = fixtures::make_shared_directory("faillock");
        fixtures::add_sudo_pam_lines(lockout_stack(tally));
        // root's password, in this namespace's private /etc alone.
        const std::string root_password = "root-" + user.password;
        platform::Command chpasswd("/usr/sbin/chpasswd");
        chpasswd.streams(platform::Stdio::Pipe, platform::Stdio::Null, platform::Stdio::Null);
        auto setting = platform::spawn(chpasswd);
        ASSERT_TRUE(setting) << setting.error();
        ASSERT_TRUE(platform::write_all(setting->stdin_pipe().get(), "root:" + root_password));
        setting->stdin_pipe().reset();
        ASSERT_TRUE(platform::exited_successfully(setting->wait().value_or(-1)));

        expect_ran_fine(fixtures::run_as(user, [&] {
            RootRun own = run_typed(user.password);
            ASSERT_FALSE(own.result);
            EXPECT_EQ(own.result.error(), "sudo asks for the password of root.");
            EXPECT_EQ(own.refusals, std::vector<bool>{false});
            EXPECT_EQ(operations::password_owner(), "root");
            RootRun roots = run_typed(root_password);
            EXPECT_TRUE(roots.result) << roots.result.error();
        }));
        EXPECT_EQ(failures(tally, "root"), 0);
        EXPECT_EQ(failures(tally, user.name), 0);
    });
}

}  // namespace
