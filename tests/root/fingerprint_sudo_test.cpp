// Whole fingerprint attempts with the real sudo, as throwaway users, with sudo's PAM file carrying
// "-auth sufficient pam_fprintd.so" (the module itself is not installed; the leading "-" lets PAM
// skip it) and the mock fprintd on a private system bus. A pam_exec.so logger in front of the
// stack records every PAM pass of sudo, so a test can tell whether sudo ran at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "gui/fingerprint/fingerprint.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/attempt_events.h"
#include "tests/fixtures/fake_fprintd.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fprint_sudo_pam.h"
#include "tests/fixtures/sandbox.h"

namespace {

using fixtures::read_file;

using namespace std::chrono_literals;
using fingerprint::Event;
using Events = std::vector<Event>;

constexpr const char* with_password = "ALL=(ALL:ALL) ALL";
constexpr const char* without_password = "ALL=(ALL:ALL) NOPASSWD: ALL";
constexpr const char* enrolled = R"({"devices": [[], ["right-index-finger", "left-thumb"]]})";
constexpr const char* no_fingers = R"({"devices": [[]]})";

// The events of one whole attempt started with the production Attempt::start().
Events whole_attempt() {
    fixtures::AttemptThreads threads;
    auto attempt = threads.start(fingerprint::Attempt::start);
    return fixtures::collect_attempt_events(attempt, threads, 60s);
}

using fixtures::isolated;

struct Outcome {
    Events events;
    std::string pam_log;  // one line "TYPE sudo USER" per PAM pass of sudo
    std::string user;
};

// As a new user with `rule`, with fprintd reporting `devices`: the events of one whole attempt
// started with the production Attempt::start().
Outcome attempt_as_user(const char* rule, const char* devices) {
    Outcome outcome;
    std::string log =
        fixtures::scratch_directory() + "/pam-passes." + platform::random_name_suffix();
    std::string logger = fixtures::write_pam_exec_logger(log);
    fixtures::add_sudo_pam_lines("auth optional pam_exec.so quiet " + logger + "\n" +
                                 "account optional pam_exec.so quiet " + logger + "\n" +
                                 "-auth sufficient pam_fprintd.so\n");
    fixtures::FakeFprintd fprintd;
    std::string failure = fprintd.start(devices);
    EXPECT_EQ(failure, "");
    if (!failure.empty()) return outcome;
    fixtures::TestUser user = fixtures::add_sudo_user(rule);
    outcome.user = user.name;

    // The events travel from the user's process back through a pipe: one byte each.
    auto pipe = platform::make_pipe();
    EXPECT_TRUE(pipe) << pipe.error();
    if (!pipe) return outcome;
    int status = fixtures::run_as(user, [&] {
        pipe->read.reset();
        // The user's own view first: the PAM copy and the mock are what the attempt will see.
        EXPECT_EQ(fingerprint::configured(), std::string(devices) == enrolled);
        Events events = whole_attempt();
        std::string bytes;
        for (Event event : events) bytes += static_cast<char>(event);
        EXPECT_TRUE(platform::write_all(pipe->write.get(), bytes));
    });
    pipe->write.reset();
    EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
    auto bytes = platform::read_to_end(pipe->read.get());
    EXPECT_TRUE(bytes);
    if (bytes)
        for (char byte : *bytes) outcome.events.push_back(static_cast<Event>(byte));
    outcome.pam_log = read_file(log);
    return outcome;
}

TEST(FingerprintSudo, NoPasswordNeededGivesWaitingThenAuthorized) {
    isolated([] {
        Outcome outcome = attempt_as_user(without_password, enrolled);
        EXPECT_EQ(outcome.events, (Events{Event::Waiting, Event::Authorized}));
        // sudo ran twice (touch and confirmation); its account check passed each time and it
        // never asked PAM to authenticate.
        EXPECT_EQ(outcome.pam_log,
                  "account sudo " + outcome.user + "\naccount sudo " + outcome.user + "\n");
    });
}

TEST(FingerprintSudo, PasswordNeededGivesWaitingThenUnavailable) {
    isolated([] {
        Outcome outcome = attempt_as_user(with_password, enrolled);
        EXPECT_EQ(outcome.events, (Events{Event::Waiting, Event::Unavailable}));
        // sudo ran once and tried to authenticate: the fingerprint module was skipped and the
        // password module read end of input. No confirmation run followed.
        EXPECT_EQ(outcome.pam_log, "auth sudo " + outcome.user + "\n");
    });
}

TEST(FingerprintSudo, NoFingersGivesUnavailableWithoutWaitingOrSudo) {
    isolated([] {
        Outcome outcome = attempt_as_user(with_password, no_fingers);
        EXPECT_EQ(outcome.events, Events{Event::Unavailable});
        EXPECT_EQ(outcome.pam_log, "") << "sudo ran";
    });
    isolated([] {
        Outcome outcome = attempt_as_user(without_password, no_fingers);
        EXPECT_EQ(outcome.events, Events{Event::Unavailable});
        EXPECT_EQ(outcome.pam_log, "") << "sudo ran";
    });
}

TEST(FingerprintSudo, WithoutThePamLineFprintdIsNotEvenAsked) {
    isolated([] {
        fixtures::FakeFprintd fprintd;
        ASSERT_EQ(fprintd.start(enrolled), "");
        fixtures::TestUser user = fixtures::add_sudo_user(without_password);
        int status =
            fixtures::run_as(user, [] { EXPECT_EQ(whole_attempt(), Events{Event::Unavailable}); });
        EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
        EXPECT_EQ(fprintd.call_log(), "");
    });
}

TEST(FingerprintSudo, CachedCredentialsAuthorizeWithoutATouch) {
    isolated([] {
        std::string log =
            fixtures::scratch_directory() + "/pam-passes." + platform::random_name_suffix();
        std::string logger = fixtures::write_pam_exec_logger(log);
        fixtures::add_sudo_pam_lines("auth optional pam_exec.so quiet " + logger + "\n" +
                                     "-auth sufficient pam_fprintd.so\n");
        fixtures::FakeFprintd fprintd;
        ASSERT_EQ(fprintd.start(enrolled), "");
        fixtures::TestUser user = fixtures::add_sudo_user(with_password);
        int status = fixtures::run_as(user, [&] {
            // The password once, from this process: sudo caches the credentials for its parent.
            platform::Command sudo("/usr/bin/sudo");
            sudo.arg("-S").arg("-p").arg("").arg("-v");
            sudo.stdin_mode = platform::Stdio::Pipe;
            sudo.stdout_mode = platform::Stdio::Null;
            auto child = platform::spawn(sudo);
            ASSERT_TRUE(child) << child.error();
            ASSERT_TRUE(platform::write_all(child->stdin_pipe().get(), user.password + "\n"));
            child->stdin_pipe().reset();
            auto validated = child->wait();
            ASSERT_TRUE(validated && platform::exited_successfully(*validated));

            EXPECT_EQ(whole_attempt(), (Events{Event::Waiting, Event::Authorized}));
        });
        EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
        // One authentication: the typed password. The attempt's two runs used the cache.
        EXPECT_EQ(read_file(log), "auth sudo " + user.name + "\n");
    });
}

TEST(FingerprintSudo, DestroyingTheAttemptKillsTheWaitingSudo) {
    isolated([] {
        // A PAM module that never returns stands in for pam_fprintd waiting for a finger. It
        // records sudo's pid (its parent) and its own, then sleeps.
        std::string pids =
            fixtures::scratch_directory() + "/waiting." + platform::random_name_suffix();
        std::string waiter =
            fixtures::scratch_directory() + "/waiter." + platform::random_name_suffix();
        {
            std::ofstream(waiter) << "#!/bin/sh\necho \"$PPID $$\" >'" << pids
                                  << "'\nexec sleep 60\n";
        }
        ASSERT_EQ(::chmod(waiter.c_str(), 0755), 0);
        { std::ofstream(pids) << ""; }
        ASSERT_EQ(::chmod(pids.c_str(), 0666), 0);
        fixtures::add_sudo_pam_lines("auth optional pam_exec.so quiet " + waiter + "\n" +
                                     "-auth sufficient pam_fprintd.so\n");
        fixtures::FakeFprintd fprintd;
        ASSERT_EQ(fprintd.start(enrolled), "");
        fixtures::TestUser user = fixtures::add_sudo_user(with_password);

        pid_t sleeper = 0;
        int status = fixtures::run_as(user, [&] {
            std::optional<fingerprint::Attempt> attempt = fingerprint::Attempt::start();
            pid_t sudo = 0, waiting = 0;
            auto deadline = std::chrono::steady_clock::now() + 20s;
            while (std::chrono::steady_clock::now() < deadline) {
                std::ifstream in(pids);
                if (in >> sudo >> waiting) break;
                std::this_thread::sleep_for(5ms);
            }
            ASSERT_GT(sudo, 0) << "sudo never reached PAM";
            EXPECT_EQ(attempt->try_recv(), Event::Waiting);

            attempt.reset();
            auto gone_by = std::chrono::steady_clock::now() + 10s;
            while (::kill(sudo, 0) == 0 && std::chrono::steady_clock::now() < gone_by)
                std::this_thread::sleep_for(5ms);
            EXPECT_NE(::kill(sudo, 0), 0) << "sudo " << sudo << " still runs";
            EXPECT_EQ(errno, ESRCH);
        });
        EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
        // The orphaned stand-in module is ours to clean up.
        std::ifstream in(pids);
        pid_t sudo = 0;
        if (in >> sudo >> sleeper && sleeper > 0) ::kill(sleeper, SIGKILL);
    });
}

}  // namespace
