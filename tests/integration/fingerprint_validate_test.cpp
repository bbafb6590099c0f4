// fingerprint::validate: one polled child with a time limit and a cancellation flag.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "gui/fingerprint/fingerprint.h"
#include "platform/temp.h"
#include "tests/fixtures/paths.h"

namespace {

using namespace std::chrono_literals;

// Runs fingerprint::validate against real child processes and checks its yes-or-no answer: true
// for exit status 0, false for the other endings tried here. The helpers make the children: one
// passes action words to test_helper, the other starts a shell that publishes its pid before it
// sleeps. Tests that cut a child short also look at the process table afterwards, because a false
// answer alone would not show a child left running or unreaped. The cancellation flag is atomic
// because the test thread sets it while validate reads it on another thread.
platform::Command helper(std::initializer_list<std::string> actions) {
    platform::Command command(fixtures::test_bin("test_helper"));
    for (const auto& action : actions) command.arg(action);
    return command;
}

// Signal 0 delivers nothing and only checks the pid. A refusal such as EPERM still means the
// process exists, and so does a zombie, so false here means the child has been reaped too.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// A shell that writes its pid to `pid_file` and then becomes a long sleeping test_helper.
platform::Command sleeper(const std::string& pid_file) {
    platform::Command command("/bin/sh");
    // After the script text the words become $0 ("sleeper"), $1 (the pid file) and $2 (the
    // helper). The pid is written to a .part file and renamed, so a reader never sees half a
    // number. exec keeps the pid, so the number in the file is that of the sleeping helper and not
    // of a shell that has gone.
    command.arg("-c")
        .arg("echo $$ > \"$1.part\" && mv \"$1.part\" \"$1\" && exec \"$2\" sleep-ms 60000")
        .arg("sleeper")
        .arg(pid_file)
        .arg(fixtures::test_bin("test_helper"));
    return command;
}

// Polls every 5 ms for up to 10 s and returns 0 when no pid appeared, so the caller must check for
// that before passing the result to kill, where pid 0 means the whole process group.
pid_t wait_for_pid(const std::string& pid_file) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(pid_file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(5ms);
    }
    return 0;
}

// The processes whose parent is this process.
std::set<pid_t> child_pids() {
    std::set<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // Only names made of digits alone are processes; /proc also holds entries such as
        // "meminfo".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The second field is the program name in parentheses and may itself hold spaces or ")",
        // so parsing starts after the last one: "42 (a) b) S 7 ..." leaves "S 7 ...", state S and
        // parent 7. A process that ended after the listing gives an empty text and is skipped.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        // A zombie keeps its stat entry, so a child that was killed but not waited for is counted
        // as well.
        if (rest >> state >> parent && parent == ::getpid()) children.insert(std::stoi(name));
    }
    return children;
}

const std::atomic<bool> never(false);

TEST(Validate, ExitStatusZeroIsSuccess) {
    EXPECT_TRUE(fingerprint::validate(helper({"exit", "0"}), never, 5s));
    EXPECT_TRUE(fingerprint::validate(helper({"sleep-ms", "100"}), never, 5s));  // ends by itself
}

TEST(Validate, NonZeroExitIsFailure) {
    EXPECT_FALSE(fingerprint::validate(helper({"exit", "1"}), never, 5s));
    EXPECT_FALSE(fingerprint::validate(helper({"exit", "255"}), never, 5s));
}

TEST(Validate, DeathBySignalIsFailure) {
    EXPECT_FALSE(fingerprint::validate(helper({"signal", "9"}), never, 5s));
    EXPECT_FALSE(fingerprint::validate(helper({"signal", "15"}), never, 5s));
}

TEST(Validate, AProgramThatCannotStartIsFailure) {
    // Two ways to fail at the start: a path that does not exist, and an existing file that is
    // normally plain text without execute permission.
    EXPECT_FALSE(
        fingerprint::validate(platform::Command("/nonexistent/solvane-test/sudo"), never, 5s));
    EXPECT_FALSE(fingerprint::validate(platform::Command("/etc/hostname"), never, 5s));
}

TEST(Validate, EveryStandardStreamIsTheNullDevice) {
    platform::Command command("/bin/sh");
    // The links are read through /proc/$$ and not /proc/self: inside $(...) standard output is a
    // pipe of the substitution, while $$ still names the outer shell, whose streams are the ones
    // under test.
    command.arg("-c").arg(
        "for fd in 0 1 2; do [ \"$(readlink /proc/$$/fd/$fd)\" = /dev/null ] || exit 1; done; exit "
        "0");
    // Whatever the caller set is replaced.
    command.stdin_mode = platform::Stdio::Pipe;
    command.stdout_mode = platform::Stdio::Pipe;
    command.stderr_mode = platform::Stdio::Inherit;
    EXPECT_TRUE(fingerprint::validate(command, never, 5s));
}

TEST(Validate, TheTimeLimitKillsTheChild) {
    // Taken before the call and compared as a whole set, so children the test process already had
    // do not disturb the result.
    auto before = child_pids();
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(fingerprint::validate(helper({"sleep-ms", "60000"}), never, 300ms));
    auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the child was given its full limit; a child that failed at once
    // would also return false, but too early.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 30s);  // far from the child's own 60 s
    EXPECT_EQ(child_pids(), before) << "the child was left running or unreaped";
}

TEST(Validate, CancellationKillsTheChild) {
    auto dir = platform::TempDir::create("/tmp");
    ASSERT_TRUE(dir) << dir.error();
    std::string pid_file = dir->path() + "/pid";
    std::atomic<bool> cancelled(false);
    // The future is declared after everything the lambda captures by reference. Its destructor
    // waits for the thread, so the flag and the path outlive validate even when an ASSERT leaves
    // the test early; that wait can then last up to the 60 s limit.
    auto result = std::async(std::launch::async, [&] {
        return fingerprint::validate(sleeper(pid_file), cancelled, 60s);
    });
    pid_t pid = wait_for_pid(pid_file);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(process_exists(pid));
    // A check that nothing happens: with the flag clear, validate lets the child run through
    // several of its polls. Nothing observable marks a poll, so this is a plain wait; a slow
    // machine makes it see fewer polls, never a false failure.
    EXPECT_EQ(result.wait_for(4 * fingerprint::poll_interval), std::future_status::timeout);

    cancelled.store(true);
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready)
        << "validate did not notice the flag";
    EXPECT_FALSE(result.get());
    EXPECT_FALSE(process_exists(pid)) << "the child was left running or unreaped";
}

TEST(Validate, AlreadyCancelledStartsNothingThatSurvives) {
    std::atomic<bool> cancelled(true);
    auto before = child_pids();
    // The flag is set before the call, so no timing is involved. The test leaves open whether a
    // child is started at all and only requires that none remains afterwards.
    EXPECT_FALSE(fingerprint::validate(helper({"sleep-ms", "60000"}), cancelled, 60s));
    EXPECT_EQ(child_pids(), before) << "the child was left running or unreaped";
}

}  // namespace
