// exit_status_text and os_error_text: the texts a person reads for a child's end and an OS error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/process.h"

namespace {

// Wait statuses as the kernel encodes them.
constexpr int exited(int code) { return (code & 0xff) << 8; }
// A signal sits in the low seven bits and an exit code in the byte above them: exited(3) is 0x300,
// killed(9) is 9.
constexpr int killed(int signal) { return signal & 0x7f; }
// Bit 0x80 marks a core dump: signal 6 gives 0x86.
constexpr int killed_with_core(int signal) { return (signal & 0x7f) | 0x80; }

TEST(ExitStatusText, NormalExit) {
    EXPECT_EQ(platform::exit_status_text(exited(0)), "exit status: 0");
    EXPECT_EQ(platform::exit_status_text(exited(1)), "exit status: 1");
    EXPECT_EQ(platform::exit_status_text(exited(3)), "exit status: 3");
    // The largest code the status has room for, since only eight bits of it are kept.
    EXPECT_EQ(platform::exit_status_text(exited(255)), "exit status: 255");
}

TEST(ExitStatusText, SignalWithItsName) {
    EXPECT_EQ(platform::exit_status_text(killed(SIGKILL)), "signal: 9 (SIGKILL)");
    EXPECT_EQ(platform::exit_status_text(killed(SIGTERM)), "signal: 15 (SIGTERM)");
    EXPECT_EQ(platform::exit_status_text(killed(SIGPIPE)), "signal: 13 (SIGPIPE)");
    EXPECT_EQ(platform::exit_status_text(killed(SIGHUP)), "signal: 1 (SIGHUP)");
}

TEST(ExitStatusText, SignalWithoutAKnownNameHasNoParentheses) {
    // Real-time signals have no fixed name, and SIGRTMIN may be known only at run time, so the
    // expected number is computed instead of written out.
    EXPECT_EQ(platform::exit_status_text(killed(SIGRTMIN + 2)),
              "signal: " + std::to_string(SIGRTMIN + 2));
}

TEST(ExitStatusText, CoreDump) {
    EXPECT_EQ(platform::exit_status_text(killed_with_core(SIGABRT)),
              "signal: 6 (SIGABRT) (core dumped)");
    EXPECT_EQ(platform::exit_status_text(killed_with_core(SIGSEGV)),
              "signal: 11 (SIGSEGV) (core dumped)");
}

TEST(ExitedSuccessfully, OnlyExitStatusZero) {
    EXPECT_TRUE(platform::exited_successfully(exited(0)));
    EXPECT_FALSE(platform::exited_successfully(exited(1)));
    // The exit code bits of this status are zero as well, so looking at them alone would take a
    // killed child for a successful one.
    EXPECT_FALSE(platform::exited_successfully(killed(SIGKILL)));
    EXPECT_FALSE(platform::exited_successfully(killed_with_core(SIGSEGV)));
}

TEST(OsErrorText, DescriptionThenNumber) {
    EXPECT_EQ(platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(platform::os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(platform::os_error_text(EPIPE), "Broken pipe (os error 32)");
    EXPECT_EQ(platform::os_error_text(ECHILD), "No child processes (os error 10)");
    // A number the system does not know still gives a text, and the number in parentheses is added
    // as usual.
    EXPECT_EQ(platform::os_error_text(9999), "Unknown error 9999 (os error 9999)");
}

TEST(OsErrorText, LastErrorReadsErrno) {
    // Set directly before the call that reads it, because any library call in between could change
    // errno. The second round shows that the value is read anew each time.
    errno = EEXIST;
    EXPECT_EQ(platform::last_os_error(), "File exists (os error 17)");
    errno = ENOTDIR;
    EXPECT_EQ(platform::last_os_error(), "Not a directory (os error 20)");
}

}  // namespace
