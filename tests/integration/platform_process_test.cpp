// Command, spawn, Child and run_collect against real child processes (tests/bin/test_helper).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"

namespace {

using fixtures::in_ci;
using fixtures::read_file;

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// The helper program takes its arguments as a script of actions run from left to right: {"out",
// "x", "exit", "3"} prints x and ends with status 3. Streams, environment and directory keep the
// defaults of Command until a test changes them.
platform::Command helper(std::vector<std::string> actions) {
    platform::Command command(fixtures::test_bin("test_helper"));
    command.args = std::move(actions);
    return command;
}

platform::CollectedOutput collect(platform::Command command) {
    auto result = platform::run_collect(std::move(command));
    EXPECT_TRUE(result.has_value()) << result.error();
    return result.value_or(platform::CollectedOutput{-1, "", ""});
}

// The newline that ends the text adds no empty entry, but blank lines in between are kept:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// A zombie keeps its /proc entry until its parent waits for it, so false means the process has
// been reaped, not just that it has ended.
bool process_exists(pid_t pid) {
    struct stat status;
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &status) == 0;
}

// The state letter of /proc/PID/stat ('R', 'S', 'Z', ...), or '?' when it cannot be read.
char process_state(pid_t pid) {
    // The second field is the program name in parentheses and may itself hold spaces or ")", so
    // the search runs from the end. In "12 (a) b) S 1" the last ")" is followed by a space and
    // then the state, hence the offset of 2.
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// The value of a "Name:\tvalue" line of /proc/PID/status.
std::string status_field(pid_t pid, const std::string& name) {
    // The colon belongs to the match, so a name that is only the beginning of a longer one isn't
    // taken for it. For "SigBlk:\t0000" the cut leaves "\t0000", and the erase below drops the
    // tab.
    for (const auto& line : lines(read_file("/proc/" + std::to_string(pid) + "/status"))) {
        if (line.starts_with(name + ":")) {
            std::string value = line.substr(name.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    // This text is no hexadecimal number: comparing it with a mask fails, and std::stoull throws
    // on it, so a missing field can't pass as zero.
    return "(missing)";
}

// ASSERT macros need a function returning void, so a failure is thrown instead, and GoogleTest
// reports the exception as a failure of the running test. The result is moved out because the
// directory object inside it is an lvalue.
platform::TempDir temp_dir() {
    auto dir = platform::TempDir::create("/tmp");
    if (!dir) throw std::runtime_error(dir.error());
    return std::move(*dir);
}

// Points one of our standard fds at a file for the life of the object.
class RedirectedFd {
  public:
    // Output still buffered by stdio is flushed first, or it would end up in the file. The opened
    // descriptor is close-on-exec, but the copy dup2 makes at the target isn't, so a child can
    // inherit the redirection.
    RedirectedFd(int target, const std::string& path, int flags) : target_(target) {
        std::fflush(nullptr);
        saved_ = ::dup(target);
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        ::dup2(fd, target);
        ::close(fd);
    }
    // The flush comes before the descriptor is put back, so text buffered during the redirection
    // still goes to the file.
    ~RedirectedFd() {
        std::fflush(nullptr);
        ::dup2(saved_, target_);
        ::close(saved_);
    }

  private:
    // saved_ is a duplicate that keeps the original stream open while target_ points at the file.
    int target_, saved_;
};

// --- Argument vector, environment, working directory ---------------------------------------

TEST(PlatformSpawn, ArgumentVectorIsPassedExactly) {
    // Each of these would be changed, split or dropped if a shell or some re-quoting stood between
    // the parent and the new program.
    std::vector<std::string> tricky = {"a b", "", "$HOME *;|&", "line\nbreak", "'\"\\", "-x", "--"};
    // These four actions announce the start and then keep the child alive while its command line
    // is read from /proc.
    std::vector<std::string> actions = {"out", "ready", "sleep-ms", "30000"};
    for (const auto& arg : tricky) actions.insert(actions.end(), {"out", arg});
    auto command = helper(actions);
    command.stdout_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(command);
    ASSERT_TRUE(child.has_value()) << child.error();
    // Once it has written, the new program's argument vector is in place.
    char ready[5];
    ASSERT_EQ(::read(child->stdout_pipe().get(), ready, sizeof ready), 5);

    // The kernel shows the arguments with a NUL after each one, so an empty argument appears as a
    // lone NUL and can't go missing unnoticed.
    std::string expected = fixtures::test_bin("test_helper") + '\0';
    for (const auto& arg : actions) expected += arg + '\0';
    EXPECT_EQ(read_file("/proc/" + std::to_string(child->pid()) + "/cmdline"), expected);
    ASSERT_TRUE(child->kill(SIGKILL).has_value());
    EXPECT_EQ(platform::exit_status_text(child->wait().value_or(-1)), "signal: 9 (SIGKILL)");

    // Dropping the four leading actions leaves only the "out" pairs, so this child prints the
    // arguments end to end and exits. The empty one leaves no trace in this output; the comparison
    // above is what covers it.
    actions.erase(actions.begin(), actions.begin() + 4);
    auto output = collect(helper(actions));
    EXPECT_EQ(output.standard_output, "a b$HOME *;|&line\nbreak'\"\\-x--");
    EXPECT_EQ(output.wait_status, 0);
}

TEST(PlatformSpawn, ClearedEnvironmentHoldsOnlyTheGivenVariables) {
    auto command = helper({"env"});
    command.clear_environment = true;
    // "two=three" shows that only the first "=" separates name and value, and EMPTY that an empty
    // value is still passed on as a set variable.
    command.env("ONLY", "1").env("SECOND", "two=three").env("EMPTY", "");
    auto output = collect(command);
    auto got = lines(output.standard_output);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"EMPTY=", "ONLY=1", "SECOND=two=three"}));
}

TEST(PlatformSpawn, InheritedEnvironmentWithChanges) {
    ::setenv("SVT_KEPT", "kept", 1);
    ::setenv("SVT_CHANGED", "old", 1);
    auto command = helper({"env"});
    command.env("SVT_CHANGED", "new").env("SVT_ADDED", "added");
    auto output = collect(command);
    ::unsetenv("SVT_KEPT");
    ::unsetenv("SVT_CHANGED");

    auto got = lines(output.standard_output);
    // Whole "NAME=value" lines are compared, so the old and new values of SVT_CHANGED are counted
    // separately.
    auto count = [&](const std::string& line) { return std::count(got.begin(), got.end(), line); };
    EXPECT_EQ(count("SVT_KEPT=kept"), 1);
    EXPECT_EQ(count("SVT_CHANGED=new"), 1);
    EXPECT_EQ(count("SVT_CHANGED=old"), 0);
    EXPECT_EQ(count("SVT_ADDED=added"), 1);
    if (const char* path = std::getenv("PATH")) {
        EXPECT_EQ(count(std::string("PATH=") + path), 1);
    }
    // Every variable once.
    std::vector<std::string> names;
    for (const auto& line : got) names.push_back(line.substr(0, line.find('=')));
    // Sorting puts equal names side by side, which is the only place adjacent_find looks. A
    // changed variable appended after its old entry, instead of replacing it, would show up here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST(PlatformSpawn, WorkingDirectory) {
    auto dir = temp_dir();
    // The child reports its directory with symbolic links resolved, so the expected path has to be
    // resolved too in case /tmp is a link.
    auto canonical = platform::canonical_path(dir.path());
    ASSERT_TRUE(canonical.has_value());
    auto command = helper({"cwd"});
    command.working_directory = dir.path();
    EXPECT_EQ(collect(command).standard_output, *canonical + "\n");

    // With no directory given, the child must stay in that of the parent.
    char own[4096];
    ASSERT_NE(::getcwd(own, sizeof own), nullptr);
    EXPECT_EQ(collect(helper({"cwd"})).standard_output, std::string(own) + "\n");
}

TEST(PlatformSpawn, MissingWorkingDirectoryIsAnOsError) {
    auto command = helper({"cwd"});
    command.working_directory = "/nonexistent/solvane-test-directory";
    // The directory is at fault here and not the program, yet the caller gets the error from spawn
    // itself, with no child to wait for.
    auto child = platform::spawn(command);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), "No such file or directory (os error 2)");
}

TEST(PlatformSpawn, ProgramThatCannotBeStarted) {
    auto missing = platform::spawn(platform::Command("/nonexistent/solvane-test-program"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    auto collected = platform::run_collect(platform::Command("/nonexistent/solvane-test-program"));
    ASSERT_FALSE(collected.has_value());
    EXPECT_EQ(collected.error(), "No such file or directory (os error 2)");

    auto dir = temp_dir();
    std::string not_executable = dir.path() + "/script";
    // The temporary stream is destroyed at the end of this statement, so the script is written and
    // closed before its mode changes. Mode 0644 has no execute bit at all, which stops even root
    // from running it.
    std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
    ::chmod(not_executable.c_str(), 0644);
    auto refused = platform::spawn(platform::Command(not_executable));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Permission denied (os error 13)");
}

TEST(PlatformSpawn, NoPathSearch) {
    auto child = platform::spawn(platform::Command("true"));
    ASSERT_FALSE(child.has_value()) << "a bare name was found through PATH";
    EXPECT_EQ(child.error(), "No such file or directory (os error 2)");
}

// --- Standard streams ------------------------------------------------------------------------

TEST(PlatformSpawn, NullStreams) {
    // Three actions cover the three streams: the null input ends at once, so echo-stdin doesn't
    // wait, "hidden" is discarded, and only "shown" can be read back.
    auto command = helper({"echo-stdin", "out", "hidden", "err", "shown"});
    command.stdin_mode = platform::Stdio::Null;
    command.stdout_mode = platform::Stdio::Null;
    command.stderr_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(command);
    ASSERT_TRUE(child.has_value()) << child.error();
    EXPECT_FALSE(child->stdin_pipe().valid());
    EXPECT_FALSE(child->stdout_pipe().valid());
    ASSERT_TRUE(child->stderr_pipe().valid());
    EXPECT_EQ(platform::read_to_end(child->stderr_pipe().get()).value_or("?"), "shown");
    EXPECT_EQ(child->wait().value_or(-1), 0);

    // Output was discarded above, so this second run captures it to show that a null input really
    // yields no bytes.
    auto empty_input = helper({"echo-stdin"});
    empty_input.stdin_mode = platform::Stdio::Null;
    auto output = collect(empty_input);
    EXPECT_EQ(output.standard_output, "");
    EXPECT_EQ(output.wait_status, 0);
}

TEST(PlatformSpawn, PipedStreams) {
    auto command = helper({"echo-stdin", "err", "done"});
    command.stdin_mode = command.stdout_mode = command.stderr_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(command);
    ASSERT_TRUE(child.has_value()) << child.error();
    for (auto* fd : {&child->stdin_pipe(), &child->stdout_pipe(), &child->stderr_pipe()}) {
        ASSERT_TRUE(fd->valid());
        // If another child inherited the write end of this stdin, closing it here would no longer
        // give the first child an end of file.
        EXPECT_TRUE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC)
            << "the parent's ends are close-on-exec";
    }
    // A child printing faster than its reader writes on for a megabyte before it waits.
    EXPECT_EQ(::fcntl(child->stdout_pipe().get(), F_GETPIPE_SZ), 1 << 20);
    // 1 << 20 is 1,048,576 bytes, while a Linux pipe normally starts with 65,536, so the size must
    // have been raised on both output pipes.
    EXPECT_EQ(::fcntl(child->stderr_pipe().get(), F_GETPIPE_SZ), 1 << 20);
    ASSERT_TRUE(platform::write_all(child->stdin_pipe().get(), "password\n").has_value());
    // echo-stdin reads until end of file. Without this close the child would wait for more input
    // while the parent waits for its output.
    child->stdin_pipe().reset();
    EXPECT_EQ(platform::read_to_end(child->stdout_pipe().get()).value_or("?"), "password\n");
    EXPECT_EQ(platform::read_to_end(child->stderr_pipe().get()).value_or("?"), "done");
    EXPECT_EQ(child->wait().value_or(-1), 0);
}

TEST(PlatformSpawn, InheritedStreams) {
    auto dir = temp_dir();
    std::string input = dir.path() + "/input", output = dir.path() + "/output";
    std::ofstream(input) << "from the parent's stdin";
    // Declared outside the block so that it is checked once the standard streams are back, when a
    // failure message reaches the real output and not the file.
    int status = -1;
    {
        RedirectedFd in(0, input, O_RDONLY);
        RedirectedFd out(1, output, O_WRONLY | O_CREAT | O_TRUNC);
        auto child = platform::spawn(helper({"echo-stdin", "out", " and more"}));
        ASSERT_TRUE(child.has_value()) << child.error();
        EXPECT_FALSE(child->stdin_pipe().valid());
        EXPECT_FALSE(child->stdout_pipe().valid());
        status = child->wait().value_or(-1);
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(output), "from the parent's stdin and more");
}

TEST(PlatformSpawn, ChildSeesNoDescriptorAboveTwo) {
    // Extra descriptors in the parent, some without close-on-exec.
    std::vector<int> extra;
    // Opened without O_CLOEXEC, so exec alone would hand these to the child.
    for (int i = 0; i < 3; ++i) extra.push_back(::open("/dev/null", O_RDONLY));
    int raw_pipe[2];
    ASSERT_EQ(::pipe(raw_pipe), 0);
    // The copy at 60 leaves a gap after the low numbers, so closing descriptors only up to the
    // first unused one would miss it.
    extra.insert(extra.end(), {raw_pipe[0], raw_pipe[1], ::dup2(extra[0], 60)});

    EXPECT_EQ(collect(helper({"fds"})).standard_output, "0\n1\n2\n");
    // Piping all three streams adds descriptors that spawn itself creates; they must not remain in
    // the child beside their copies at 0, 1 and 2.
    auto all_piped = helper({"fds"});
    all_piped.stdin_mode = all_piped.stdout_mode = all_piped.stderr_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(all_piped);
    ASSERT_TRUE(child.has_value());
    child->stdin_pipe().reset();
    EXPECT_EQ(platform::read_to_end(child->stdout_pipe().get()).value_or("?"), "0\n1\n2\n");
    EXPECT_EQ(child->wait().value_or(-1), 0);
    auto null_in = helper({"fds"});
    null_in.stdin_mode = platform::Stdio::Null;
    EXPECT_EQ(collect(null_in).standard_output, "0\n1\n2\n");

    for (int fd : extra) ::close(fd);
}

// --- Signals -----------------------------------------------------------------------------------

class PlatformSignals : public ::testing::Test {
  protected:
    // As both programs do: SIGPIPE ignored; and a blocked signal for good measure.
    void SetUp() override {
        // An ignored signal stays ignored across exec, unlike one with a handler, so a child would
        // inherit this setting unless spawn resets it. The same goes for SIGUSR1 below.
        saved_pipe_ = ::signal(SIGPIPE, SIG_IGN);
        ::signal(SIGUSR1, SIG_IGN);
        // The signal mask is inherited across exec as well. With SIGTERM still blocked, a child
        // sending itself that signal would not die of it.
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGTERM);
        sigaddset(&block, SIGUSR2);
        ::pthread_sigmask(SIG_BLOCK, &block, &saved_mask_);
    }
    // Dispositions belong to the whole process and the mask to this thread, so both would carry
    // over into later tests if they weren't restored.
    void TearDown() override {
        ::signal(SIGPIPE, saved_pipe_);
        ::signal(SIGUSR1, SIG_DFL);
        ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    }
    sighandler_t saved_pipe_ = SIG_DFL;
    sigset_t saved_mask_{};
};

// A child that has started and says so, then sleeps.
platform::Child ready_sleeper() {
    // The sleep only has to outlast the checks. The handle's destructor kills the child earlier,
    // and the 30 seconds limit how long it could linger otherwise.
    auto command = helper({"out", "ready", "sleep-ms", "30000"});
    command.stdout_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(command);
    if (!child) throw std::runtime_error(child.error());
    char ready[5];
    // read blocks until the child writes. Getting 0 means it ended without a word, and -1 that the
    // read failed; both count as not started.
    if (::read(child->stdout_pipe().get(), ready, sizeof ready) != 5)
        throw std::runtime_error("the child did not start");
    return std::move(*child);
}

TEST_F(PlatformSignals, ChildStartsWithDefaultDispositionsAndAnEmptyMask) {
    // The child has spoken by now, so /proc describes the new program and not a state from before
    // its exec.
    auto child = ready_sleeper();
    // Bit N-1 stands for signal N. glibc's posix_spawn leaves its two internal signals (32 and 33,
    // below SIGRTMIN, never seen by programs) ignored; every other signal is at its default.
    unsigned long long ignored = std::stoull(status_field(child.pid(), "SigIgn"), nullptr, 16);
    // Bits 31 and 32 are signals 32 and 33, giving the mask 0x180000000. Had the fixture's
    // settings leaked through, SIGUSR1 (10) and SIGPIPE (13) would show as bits 9 and 12, or
    // 0x1200, which this mask leaves visible.
    unsigned long long glibc_internal = (1ull << 31) | (1ull << 32);
    EXPECT_EQ(ignored & ~glibc_internal, 0u) << std::hex << ignored;
    EXPECT_EQ(status_field(child.pid(), "SigBlk"), "0000000000000000");
}

// A terminal's Ctrl+C or hang-up goes to its foreground process group: a child leads a group of
// its own, so none reaches it, yet it stays in our session.
TEST_F(PlatformSignals, ChildLeadsAProcessGroupOfItsOwnInOurSession) {
    auto child = ready_sleeper();
    // A process whose group ID equals its own process ID is the leader of that group.
    EXPECT_EQ(::getpgid(child.pid()), child.pid());
    EXPECT_EQ(::getsid(child.pid()), ::getsid(0));
}

TEST_F(PlatformSignals, ChildWritingToAClosedPipeDiesOfSigpipe) {
    // More than a pipe holds: the child still writes when the reading end goes, however late.
    auto command = helper({"megabytes", "2"});
    command.stdout_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(command);
    ASSERT_TRUE(child.has_value()) << child.error();
    // This closes the only reading end. With SIGPIPE ignored, as in the parent, the child's write
    // would fail with an error instead and the status would not name the signal.
    child->stdout_pipe().reset();
    EXPECT_EQ(platform::exit_status_text(child->wait().value_or(-1)), "signal: 13 (SIGPIPE)");
}

TEST_F(PlatformSignals, ChildEndedByASignal) {
    // Signal 15 is blocked and 13 ignored in this fixture, so both children can die this way only
    // if spawn has undone those settings.
    EXPECT_EQ(platform::exit_status_text(collect(helper({"signal", "15"})).wait_status),
              "signal: 15 (SIGTERM)");
    EXPECT_EQ(platform::exit_status_text(collect(helper({"signal", "13"})).wait_status),
              "signal: 13 (SIGPIPE)");
}

// --- Exit status texts of real children -------------------------------------------------------

TEST(PlatformExitStatus, ExitCode) {
    // The last pair shows that "exit" ends the script at once: "never" must not appear in the
    // output.
    auto output = collect(helper({"out", "x", "exit", "3", "out", "never"}));
    EXPECT_EQ(platform::exit_status_text(output.wait_status), "exit status: 3");
    EXPECT_EQ(output.standard_output, "x");
    EXPECT_FALSE(platform::exited_successfully(output.wait_status));
    EXPECT_TRUE(platform::exited_successfully(collect(helper({})).wait_status));
}

TEST(PlatformExitStatus, KilledBySigkill) {
    auto child = platform::spawn(helper({"sleep-ms", "30000"}));
    ASSERT_TRUE(child.has_value()) << child.error();
    // It doesn't matter how far the child has got by now: SIGKILL can't be caught, blocked or
    // ignored, so the status is the same.
    ASSERT_TRUE(child->kill(SIGKILL).has_value());
    EXPECT_EQ(platform::exit_status_text(child->wait().value_or(-1)), "signal: 9 (SIGKILL)");
}

TEST(PlatformExitStatus, CoreDump) {
    // The pattern and the limit are read only to explain a missing dump in the message below.
    std::string pattern = read_file("/proc/sys/kernel/core_pattern");
    rlimit limit{};
    ::getrlimit(RLIMIT_CORE, &limit);
    auto dir = temp_dir();  // a relative core_pattern puts the core file here, removed with it
    auto command = helper({"abort-core"});
    command.working_directory = dir.path();
    command.stderr_mode = platform::Stdio::Null;
    auto output = collect(command);
    ASSERT_TRUE(WIFSIGNALED(output.wait_status)) << platform::exit_status_text(output.wait_status);
    // Whether a core is written depends on the machine's settings, so a missing one fails the test
    // only in CI and skips it elsewhere. Dying of a signal is required in both cases by the check
    // above.
    if (!WCOREDUMP(output.wait_status)) {
        std::string why = "no core dump (core_pattern \"" + pattern.substr(0, pattern.find('\n')) +
                          "\", hard core limit " + std::to_string(limit.rlim_max) + ")";
        if (in_ci()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    EXPECT_EQ(platform::exit_status_text(output.wait_status), "signal: 6 (SIGABRT) (core dumped)");
}

// --- Child handle ------------------------------------------------------------------------------

TEST(PlatformChild, TryWaitNeverBlocksAndReportsTheEnd) {
    auto child = platform::spawn(helper({"sleep-ms", "60000"}));
    ASSERT_TRUE(child.has_value()) << child.error();
    // Both polling loops below measure from this moment, so they share one budget of 20 seconds.
    auto start = Clock::now();
    auto running = child->try_wait();
    ASSERT_TRUE(running.has_value()) << running.error();
    // The result has two layers: the outer one tells whether the call worked, the inner one is
    // empty while the child still runs.
    EXPECT_FALSE(running->has_value());
    // Ten seconds is generous for a slow machine but far below the child's 60, so only a call that
    // really waited can exceed it.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "try_wait waited for the child";

    ASSERT_TRUE(child->kill(SIGTERM).has_value());
    std::optional<int> status;
    while (!status && Clock::now() - start < std::chrono::seconds(20)) {
        auto polled = child->try_wait();
        ASSERT_TRUE(polled.has_value()) << polled.error();
        status = *polled;
        if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(platform::exit_status_text(*status), "signal: 15 (SIGTERM)");
    // The try_wait that returned the status also reaped the child, so no zombie entry remains
    // although wait was not called.
    EXPECT_FALSE(process_exists(child->pid()));

    auto exits = platform::spawn(helper({"exit", "5"}));
    ASSERT_TRUE(exits.has_value()) << exits.error();
    std::optional<int> exit_status;
    while (!exit_status && Clock::now() - start < std::chrono::seconds(20)) {
        // An error is treated like "still running" here, so a failing try_wait shows up as a
        // missing status once the time is over.
        exit_status = exits->try_wait().value_or(std::nullopt);
        if (!exit_status) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(exit_status.has_value());
    EXPECT_EQ(platform::exit_status_text(*exit_status), "exit status: 5");
}

TEST(PlatformChild, ReapedChildIsNotWaitedForOrSignalledAgain) {
    auto child = platform::spawn(helper({}));
    ASSERT_TRUE(child.has_value()) << child.error();
    ASSERT_EQ(child->wait().value_or(-1), 0);
    // The first wait released the process ID, and the kernel may give it to a new process. The
    // handle therefore has to remember that its child is gone and answer with an error.
    auto again = child->wait();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "No child processes (os error 10)");
    auto polled = child->try_wait();
    ASSERT_FALSE(polled.has_value());
    EXPECT_EQ(polled.error(), "No child processes (os error 10)");
    // A signal sent by number alone could hit an unrelated process that has since received the
    // same ID.
    auto killed = child->kill(SIGKILL);
    ASSERT_FALSE(killed.has_value());
    EXPECT_EQ(killed.error(), "No such process (os error 3)");
}

TEST(PlatformChild, DestructorKillsAndReapsARunningChild) {
    // Kept outside the block because the handle, and with it pid(), is gone when the checks run.
    pid_t pid;
    {
        auto child = platform::spawn(helper({"sleep-ms", "60000"}));
        ASSERT_TRUE(child.has_value()) << child.error();
        pid = child->pid();
        EXPECT_TRUE(process_exists(pid));
    }
    EXPECT_FALSE(process_exists(pid)) << "state " << process_state(pid);
    // -1 means that this process has no such child left to wait for, which confirms the reaping
    // without relying on /proc. WNOHANG keeps a child that was left running from hanging the test.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

TEST(PlatformChild, DestructorReapsAnEndedChild) {
    pid_t pid;
    {
        auto child = platform::spawn(helper({}));
        ASSERT_TRUE(child.has_value()) << child.error();
        pid = child->pid();
        auto start = Clock::now();
        // Waiting for the zombie state makes sure the destructor meets a child that has already
        // ended but hasn't been reaped, and not one it has to kill first.
        while (process_state(pid) != 'Z' && Clock::now() - start < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(process_state(pid), 'Z');
    }
    EXPECT_FALSE(process_exists(pid)) << "a zombie is left: state " << process_state(pid);
}

TEST(PlatformChild, MovedHandleOwnsTheChild) {
    // Both children run until their input closes: while the moved-from handles go, there is a
    // running child for them to kill or reap by mistake.
    auto held_open = [](const std::vector<std::string>& actions) {
        auto command = helper(actions);
        command.stdin_mode = platform::Stdio::Pipe;
        command.stdout_mode = platform::Stdio::Pipe;
        return platform::spawn(command);
    };
    auto spawned = held_open({"echo-stdin"});
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    pid_t pid = spawned->pid();
    // Declared before the block so that it outlives both handles it is moved from.
    std::optional<platform::Child> owner;
    {
        auto piped = held_open({"echo-stdin", "out", "moved"});
        ASSERT_TRUE(piped.has_value());
        platform::Child moved(std::move(*piped));
        // The child passes through two moves, from piped to moved and from there into the
        // optional, and both emptied handles are destroyed at the end of this block.
        owner.emplace(std::move(moved));
    }  // the moved-from handles neither kill nor reap
    // Closing the inputs lets both children finish by themselves. Had an emptied handle killed one
    // of them, its status below would be a signal and not 0.
    owner->stdin_pipe().reset();
    spawned->stdin_pipe().reset();
    EXPECT_EQ(platform::read_to_end(owner->stdout_pipe().get()).value_or("?"), "moved");
    EXPECT_EQ(owner->wait().value_or(-1), 0);
    EXPECT_EQ(spawned->wait().value_or(-1), 0);
    EXPECT_FALSE(process_exists(pid));
}

// --- run_collect -------------------------------------------------------------------------------

TEST(PlatformRunCollect, KeepsTheStreamsApart) {
    // The writes alternate between the streams, so a mix-up between them or a lost order within
    // one would change the text.
    auto output =
        collect(helper({"out", "O1", "err", "E1", "out", "O2", "err", "E2", "exit", "4"}));
    EXPECT_EQ(output.standard_output, "O1O2");
    EXPECT_EQ(output.standard_error, "E1E2");
    EXPECT_EQ(platform::exit_status_text(output.wait_status), "exit status: 4");
}

TEST(PlatformRunCollect, RawBytesIncludingInvalidUtf8) {
    auto output = collect(helper({"hex-out", "ff41c300e282", "out", "\xc3\xa9"}));
    // The length is given because a plain literal would stop at the zero byte: six bytes come from
    // the hex action and two from "out". They include a lone ff and a sequence cut short after e2
    // 82, so decoding as UTF-8 would alter them.
    EXPECT_EQ(output.standard_output, std::string("\xff\x41\xc3\x00\xe2\x82\xc3\xa9", 8));
}

TEST(PlatformRunCollect, ManyMegabytes) {
    // 16 MiB is far more than a pipe holds, so the output has to be read while the child runs. If
    // run_collect waited for the exit first, the child would block in a write and "after" would
    // not be printed.
    auto output = collect(helper({"err", "before", "megabytes", "16", "err", "after"}));
    EXPECT_EQ(output.standard_output.size(), 16u << 20);
    EXPECT_EQ(output.standard_error, "beforeafter");
    // 16 * 16384 is 262,144 newlines in 16,777,216 bytes, one for every 64, so lost or damaged
    // data is noticed even if the size happens to match.
    EXPECT_EQ(std::count(output.standard_output.begin(), output.standard_output.end(), '\n'),
              16 * 16384);
    EXPECT_EQ(output.wait_status, 0);
}

TEST(PlatformRunCollect, WaitsForEveryHolderOfThePipes) {
    auto start = Clock::now();
    // The grandchild inherits the pipes and keeps them open after the helper has exited. End of
    // file arrives only when the last copy of a writing end is closed.
    auto output = collect(helper({"grandchild-ms", "700", "out", "parent done"}));
    auto elapsed = Clock::now() - start;
    EXPECT_EQ(output.standard_output, "parent done");
    EXPECT_EQ(output.wait_status, 0);
    // The limit is 100 ms below the grandchild's 700, which leaves room for timing differences but
    // not for a return right after the helper's own exit.
    EXPECT_GE(elapsed, std::chrono::milliseconds(600))
        << "returned before the grandchild closed the pipes";
}

TEST(PlatformRunCollect, StdinAsTheCommandSays) {
    auto command = helper({"echo-stdin", "out", "end"});
    // The null input ends at once and adds nothing, so "end" alone is expected. An inherited stdin
    // could add text or keep the child waiting.
    command.stdin_mode = platform::Stdio::Null;
    command.stdout_mode = platform::Stdio::Null;  // replaced: run_collect always pipes output
    auto output = collect(command);
    EXPECT_EQ(output.standard_output, "end");
}

TEST(PlatformRunCollect, ClosedStdinIsNoProblem) {
    // The child closes its own descriptor 0 before it prints; collecting its output must not
    // depend on that stream staying open.
    auto command = helper({"close-stdin", "out", "ok"});
    command.stdin_mode = platform::Stdio::Null;
    EXPECT_EQ(collect(command).standard_output, "ok");
}

}  // namespace
