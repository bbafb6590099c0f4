// The window's askpass socket against another program of the user's that tries to pass for the
// askpass: it queues a connection from a child that then ends, and gets that child's process
// number given to sudo's askpass before the window looks at the connection. The window must not
// take the connection for the askpass's. A private PID namespace makes the reuse certain: the
// number the next process gets is set through ns_last_pid, as a patient attacker gets it by
// cycling numbers.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <variant>

#include "gui/operations/runner.h"
#include "platform/channel.h"
#include "platform/process.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/sandbox.h"
#include "tests/root/backend_root_support.h"

namespace {

using backend_root_tests::isolated;

constexpr const char* password = "correct horse battery staple";

// Runs `body` as process 2 of a new PID namespace with its own /proc, under a first process
// that reaps whatever is orphaned there (process 1 ignores the signals the body's children send).
void in_private_pid_namespace(const std::function<void()>& body) {
    ASSERT_EQ(::unshare(CLONE_NEWPID), 0);
    const int status = fixtures::run_in_child(
        [] {
            if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
                return std::string("cannot mount /proc");
            return std::string();
        },
        [&] {
            const int inner = fixtures::run_in_child([] { return std::string(); }, body);
            while (::waitpid(-1, nullptr, 0) > 0) {
            }
            if (!WIFEXITED(inner) || WEXITSTATUS(inner) != 0) ADD_FAILURE() << "status " << inner;
        });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

TEST(AskpassImpersonation, AConnectionWhoseSenderNumberWentToTheAskpassGetsNoPassword) {
    isolated([] {
        in_private_pid_namespace([] {
            const std::string scratch = fixtures::make_shared_directory("squat");
            const std::string stolen = scratch + "/stolen", answer = scratch + "/answer";
            // Stands in for sudo: the window is stopped while the squatter queues its connection
            // and while sudo's askpass is started with the squatter's child's old number and
            // queues its own; then the window goes on.
            platform::Command stand_in("/bin/bash");
            stand_in.arg("-c").arg(
                "kill -STOP $PPID\n"
                "child=$(" +
                fixtures::test_bin("askpass_squatter") + " \"$SOLVANE_ASKPASS_SOCKET\" " + stolen +
                ")\n"
                "echo $((child - 1)) > /proc/sys/kernel/ns_last_pid\n"
                "\"$SUDO_ASKPASS\" '' > " +
                answer +
                " &\n"
                "askpass=$!\n"
                "kill -CONT $PPID\n"
                "wait $askpass\n"
                "echo \"status $? child $child askpass $askpass\"\n");
            auto [sender, receiver] = platform::make_channel<operations::Event>();
            const platform::Status result = operations::stream_as_root(
                std::move(stand_in), platform::WipingText(password), sender);
            std::string output;
            while (auto event = receiver.try_recv())
                if (auto* piece = std::get_if<operations::Output>(&*event)) output += piece->text;
            ASSERT_TRUE(result) << result.error() << "\n" << output;
            // The premise: the askpass got the number the squatter's connection names.
            int status = -1, child = 0, askpass = 0;
            ASSERT_EQ(std::sscanf(output.c_str(), "status %d child %d askpass %d", &status, &child,
                                  &askpass),
                      3)
                << output;
            ASSERT_EQ(child, askpass) << "the askpass did not get the squatter's old number";
            EXPECT_EQ(status, 0) << output;
            EXPECT_EQ(fixtures::read_file(answer), std::string(password) + "\n");
            EXPECT_EQ(fixtures::read_file(stolen).find(password), std::string::npos)
                << "the squatter got the password";
        });
    });
}

}  // namespace
