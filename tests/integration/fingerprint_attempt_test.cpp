// Whole fingerprint attempts with a fake sudo, the mock fprintd and PAM files in a temporary
// directory (fingerprint::detail::start_attempt), and the production Attempt::start on this
// machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "gui/fingerprint/fingerprint.h"
#include "platform/temp.h"
#include "tests/fixtures/attempt_events.h"
#include "tests/fixtures/fake_fprintd.h"
#include "tests/fixtures/files.h"

namespace {

using fixtures::read_file;

using namespace std::chrono_literals;
using fingerprint::Event;
using Events = std::vector<Event>;

// The processes whose parent is this process.
std::set<pid_t> child_pids() {
    std::set<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // Process directories have purely numeric names. Other entries, such as "self" or
        // "meminfo", are skipped here, which also keeps stoi below from throwing.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command name stands in parentheses and may itself contain spaces or parentheses, so
        // fields are counted from the last one. In "42 (a) b) S 7 1" the rest is " S 7 1", giving
        // state S and parent 7.
        size_t close = stat.rfind(')');
        // A process can end between the listing and the read. The text is then empty and the entry
        // is passed over.
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == ::getpid()) children.insert(std::stoi(name));
    }
    return children;
}

// Signal 0 delivers nothing and just tests the pid. A refusal such as EPERM still means that the
// process exists. So does a zombie, which stays until its parent reaps it.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

Events collect_events(fingerprint::Attempt& attempt, const fixtures::AttemptThreads& threads) {
    return fixtures::collect_attempt_events(attempt, threads, 30s);
}

// Waits until `attempt` has sent Waiting (and nothing else).
::testing::AssertionResult wait_for_waiting(fingerprint::Attempt& attempt) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto event = attempt.try_recv()) {
            // A different first event fails at once, with its number, instead of waiting out the
            // deadline.
            if (*event == Event::Waiting) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "got event " << static_cast<int>(*event);
        }
        std::this_thread::sleep_for(5ms);
    }
    return ::testing::AssertionFailure() << "no Waiting";
}

// Sets up an attempt that would succeed once start_fprintd has been given an enrolled finger: the
// PAM file names the module and both sudo runs exit 0. A test then changes the one thing it is
// about, before calling start(), which hands setup_ to the attempt.
class FingerprintAttempt : public testing::Test {
  protected:
    void SetUp() override {
        auto made = platform::TempDir::create("/tmp");
        ASSERT_TRUE(made) << made.error();
        dir_.emplace(std::move(*made));
        ASSERT_EQ(::mkdir(pam_dir().c_str(), 0755), 0);
        // The fake sudo does not run this stack. The attempt reads the text to see whether the
        // fingerprint module is used.
        write_pam(
            "-auth [success=done default=ignore] pam_fprintd.so\nauth required pam_unix.so\n");
        fake_sudo("exit 0", "exit 0");
    }

    std::string pam_dir() const { return dir_->path() + "/pam.d"; }
    // Tests that expect no sudo run compare this with an empty text, although the log is then
    // never created.
    std::string sudo_log() const { return read_file(dir_->path() + "/sudo.log"); }
    std::string touch_pid_file() const { return dir_->path() + "/touch.pid"; }

    void write_pam(const std::string& text) {
        std::ofstream(pam_dir() + "/sudo", std::ios::trunc) << text;
    }

    // A fake sudo that logs each run (arguments in brackets, then where its standard streams go)
    // and then runs `touch` for "-A ..." and `confirmation` for "-n ...". It records its pid for
    // the touch before running it.
    void fake_sudo(const std::string& touch, const std::string& confirmation) {
        // Calling this again replaces the script, so a test can override the default that SetUp
        // wrote.
        std::string path = dir_->path() + "/sudo";
        // The order inside the script matters. The streams are read before the logging block,
        // where descriptor 1 would already be the log. The pid goes to a ".part" file that is then
        // renamed, so a polling test cannot read half a number. Exit code 99 is reached if the
        // snippet does not exit by itself or the first argument is neither option.
        std::ofstream(path, std::ios::trunc)
            << "#!/bin/sh\n"
               "log='"
            << dir_->path()
            << "/sudo.log'\n"
               "streams=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink "
               "/proc/$$/fd/2)\"\n"
               "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf ' %s\\n' \"$streams\"; } "
               ">>\"$log\"\n"
               "case \"$1\" in\n"
               "  -A) echo $$ >'"
            << touch_pid_file() << ".part'; mv '" << touch_pid_file() << ".part' '"
            << touch_pid_file() << "'; " << touch
            << " ;;\n"
               "  -n) "
            << confirmation
            << " ;;\n"
               "esac\n"
               "exit 99\n";
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
        setup_.sudo_program = path;
    }

    // The mock's start returns an empty text on success and otherwise the reason, which the
    // assertion then prints.
    void start_fprintd(const std::string& parameters) { ASSERT_EQ(fprintd_.start(parameters), ""); }
    fingerprint::Attempt start() {
        setup_.pam_directory = pam_dir();
        return threads_.start([this] { return fingerprint::detail::start_attempt(setup_); });
    }
    Events collect(fingerprint::Attempt& attempt) { return collect_events(attempt, threads_); }

    // Returns 0 if no pid appears in ten seconds. Passing that on to gone() cannot pass by
    // accident, because kill(0, 0) addresses the caller's own process group, which exists.
    pid_t wait_for_touch_pid() {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(touch_pid_file());
            pid_t pid = 0;
            if (in >> pid && pid > 0) return pid;
            std::this_thread::sleep_for(5ms);
        }
        return 0;
    }

    ::testing::AssertionResult gone(pid_t pid) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            // A killed child that is not yet reaped still exists, so success here means that it
            // was reaped as well.
            if (!process_exists(pid)) return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(5ms);
        }
        return ::testing::AssertionFailure() << "process " << pid << " is still there";
    }

    fixtures::NoSystemBus
        environment_;  // the process-wide bus address, set before any attempt runs
    std::optional<platform::TempDir> dir_;
    fixtures::FakeFprintd fprintd_;
    fingerprint::detail::Setup setup_;
    // Declared last and so destroyed first, while the directory, the mock and the setup are still
    // there.
    fixtures::AttemptThreads threads_;
};

// With -v sudo checks the user without running a command, and -A takes a password question to the
// askpass program. The confirmation uses -n, which forbids questions, so with a real sudo it
// succeeds only where no password is needed any more.
constexpr const char* touch_line = "[-A][-p][%p][-v] /dev/null /dev/null /dev/null\n";
constexpr const char* confirmation_line = "[-n][-v] /dev/null /dev/null /dev/null\n";
// The first device has no fingers, so the checks must go on to the second one to get as far as
// Waiting.
constexpr const char* enrolled = R"({"devices": [[], ["right-index-finger"]]})";

TEST_F(FingerprintAttempt, TouchAcceptedAndConfirmedIsAuthorized) {
    start_fprintd(enrolled);
    auto attempt = start();
    EXPECT_EQ(collect(attempt), (Events{Event::Waiting, Event::Authorized}));
    // Comparing the whole log proves the order, that each command ran once, and that neither had a
    // stream open to anything but /dev/null.
    EXPECT_EQ(sudo_log(), std::string(touch_line) + confirmation_line);
}

TEST_F(FingerprintAttempt, RejectedTouchIsUnavailableWithoutConfirmation) {
    start_fprintd(enrolled);
    fake_sudo("exit 1", "exit 0");
    auto attempt = start();
    EXPECT_EQ(collect(attempt), (Events{Event::Waiting, Event::Unavailable}));
    EXPECT_EQ(sudo_log(), touch_line);
}

// A reader that gives up lets the stack fall through to the password module, whose question comes
// through sudo's askpass: sudo is killed while that question waits, so that no empty answer
// reaches the module (where a lockout would count it), and the dialog falls back to the password.
TEST_F(FingerprintAttempt, ATouchThatFallsThroughToAPasswordIsKilledAtTheQuestion) {
    start_fprintd(enrolled);
    const std::string answer = dir_->path() + "/answer";
    // Plays the part of sudo asking for a password: it runs the askpass program with the user name
    // as its question. The "answered" line is logged only if that program returns, so its absence
    // shows that the kill came first.
    fake_sudo("\"$SUDO_ASKPASS\" \"$(id -un)\" >'" + answer + "'; echo \"answered $?\" >>'" +
                  dir_->path() + "/sudo.log'",
              "exit 0");
    auto attempt = start();
    EXPECT_EQ(collect(attempt), (Events{Event::Waiting, Event::Unavailable}));
    EXPECT_EQ(sudo_log(), touch_line) << "killed before the question ended, and not confirmed";
    EXPECT_EQ(read_file(answer), "");
    EXPECT_TRUE(gone(wait_for_touch_pid()));
}

TEST_F(FingerprintAttempt, TouchKilledBySignalIsUnavailable) {
    start_fprintd(enrolled);
    // The shell ends by a signal and has no exit code, which must not be read as success.
    fake_sudo("kill -TERM $$", "exit 0");
    auto attempt = start();
    EXPECT_EQ(collect(attempt), (Events{Event::Waiting, Event::Unavailable}));
}

TEST_F(FingerprintAttempt, FailedConfirmationIsUnavailable) {
    start_fprintd(enrolled);
    fake_sudo("exit 0", "exit 1");
    auto attempt = start();
    EXPECT_EQ(collect(attempt), (Events{Event::Waiting, Event::Unavailable}));
    EXPECT_EQ(sudo_log(), std::string(touch_line) + confirmation_line);
}

TEST_F(FingerprintAttempt, ConfirmationThatHangsIsUnavailable) {
    start_fprintd(enrolled);
    // exec lets sleep take over the shell's pid. Killing that pid then ends the sleep itself and
    // leaves no orphan behind.
    fake_sudo("exit 0", "exec sleep 60");
    setup_.confirmation_time_limit = 200ms;
    auto attempt = start();
    EXPECT_EQ(collect(attempt), (Events{Event::Waiting, Event::Unavailable}));
}

TEST_F(FingerprintAttempt, NoEnrolledFingerIsUnavailableWithoutWaitingOrSudo) {
    start_fprintd(R"({"devices": [[], []]})");
    auto attempt = start();
    EXPECT_EQ(collect(attempt), Events{Event::Unavailable});
    EXPECT_EQ(sudo_log(), "");
}

TEST_F(FingerprintAttempt, NoReaderIsUnavailableWithoutWaitingOrSudo) {
    start_fprintd(R"({"devices": []})");
    auto attempt = start();
    EXPECT_EQ(collect(attempt), Events{Event::Unavailable});
    EXPECT_EQ(sudo_log(), "");
}

TEST_F(FingerprintAttempt, NoPamModuleIsUnavailableWithoutAskingFprintd) {
    start_fprintd(enrolled);
    write_pam("@include common-auth\n");
    // The included file names the module in an account line only. It has to be an auth line to
    // count, so this also tests the match on the line type.
    std::ofstream(pam_dir() + "/common-auth")
        << "auth required pam_unix.so\naccount sufficient pam_fprintd.so\n";
    auto attempt = start();
    EXPECT_EQ(collect(attempt), Events{Event::Unavailable});
    EXPECT_EQ(sudo_log(), "");
    // The PAM files are checked first, so fprintd gets no call at all when they rule a fingerprint
    // out.
    EXPECT_EQ(fprintd_.call_log(), "");
}

TEST_F(FingerprintAttempt, NoSystemBusIsUnavailable) {
    fixtures::NoSystemBus no_bus;
    // The default PAM file passes its check, so it is the unreachable bus that ends the attempt.
    auto attempt = start();
    EXPECT_EQ(collect(attempt), Events{Event::Unavailable});
    EXPECT_EQ(sudo_log(), "");
}

TEST_F(FingerprintAttempt, SudoThatCannotStartIsUnavailableAfterWaiting) {
    start_fprintd(enrolled);
    // Waiting is sent before sudo is launched, so a failed launch shows up as a second event and
    // not as the first.
    setup_.sudo_program = dir_->path() + "/no-such-sudo";
    auto attempt = start();
    EXPECT_EQ(collect(attempt), (Events{Event::Waiting, Event::Unavailable}));
}

TEST_F(FingerprintAttempt, ATouchNeverMadeIsUnavailableAfterTheTimeLimit) {
    start_fprintd(enrolled);
    fake_sudo("exec sleep 60", "exit 0");
    setup_.touch_time_limit = 500ms;
    // Taken after the mock was started, so its processes are in both sets and a difference can
    // come only from the attempt.
    auto before = child_pids();  // the bus and the mock
    auto attempt = start();
    EXPECT_EQ(collect(attempt), (Events{Event::Waiting, Event::Unavailable}));
    // The final event comes after the killed sudo was reaped: nothing of it is left.
    EXPECT_EQ(child_pids(), before);
    // A slow machine may kill the fake before it logged anything; never a confirmation.
    EXPECT_EQ(sudo_log().find("[-n]"), std::string::npos) << sudo_log();
}

TEST_F(FingerprintAttempt, DestroyingTheAttemptKillsTheWaitingSudo) {
    start_fprintd(enrolled);
    fake_sudo("exec sleep 60", "exit 0");
    // Held in an optional so that the test can destroy the handle at a chosen moment.
    std::optional<fingerprint::Attempt> attempt = start();
    ASSERT_TRUE(wait_for_waiting(*attempt));
    // Waiting may arrive before the script has recorded its pid, so both are awaited. Otherwise
    // there would be no process to watch.
    pid_t pid = wait_for_touch_pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(process_exists(pid));

    attempt.reset();
    EXPECT_TRUE(gone(pid));
    // The log is read only after the attempt's thread has ended, so a late confirmation could not
    // slip past the check.
    ASSERT_TRUE(threads_.ended(10s));
    EXPECT_EQ(sudo_log(), touch_line) << "no confirmation after cancellation";
}

TEST_F(FingerprintAttempt, ReplacingTheAttemptCancelsTheOldOne) {
    start_fprintd(enrolled);
    fake_sudo("exec sleep 60", "exit 0");
    fingerprint::Attempt attempt = start();
    ASSERT_TRUE(wait_for_waiting(attempt));
    pid_t pid = wait_for_touch_pid();
    ASSERT_GT(pid, 0);

    write_pam("auth required pam_unix.so\n");  // the new attempt ends at the PAM check
    // The new attempt is started first, and the assignment then drops the old one, which must kill
    // its sudo just as destruction does.
    attempt = start();
    EXPECT_TRUE(gone(pid));
    // Only the new attempt's events reach the new handle; the old one's final event is lost.
    EXPECT_EQ(collect(attempt), Events{Event::Unavailable});
}

TEST_F(FingerprintAttempt, CancelledDuringTheChecksStartsNoSudo) {
    // GetDevices takes a second; the handle is gone long before the checks end.
    start_fprintd(
        R"({"devices": [["right-index-finger"]], "hang": ["GetDevices"], "hang_seconds": 1})");
    { auto attempt = start(); }
    ASSERT_TRUE(threads_.ended(20s));
    // The second call of the checks comes after the slow one, so it proves that they ran to the
    // end. The missing sudo run is then due to the cancellation and not to a failed check.
    EXPECT_NE(fprintd_.call_log().find("ListEnrolledFingers"), std::string::npos)
        << "the checks did not run on";
    EXPECT_EQ(sudo_log(), "");
}

TEST_F(FingerprintAttempt, SeveralAttemptsShareNothing) {
    start_fprintd(enrolled);
    // Both attempts append to one log and write one pid file, so just the events of each are
    // compared.
    auto first = start();
    auto second = start();
    EXPECT_EQ(collect(first), (Events{Event::Waiting, Event::Authorized}));
    EXPECT_EQ(collect(second), (Events{Event::Waiting, Event::Authorized}));
}

TEST(FingerprintAttemptOnThisMachine, WithoutFingerprintSupportOnlyUnavailable) {
    fixtures::NoSystemBus no_bus;  // whatever /etc/pam.d says, fprintd cannot be reached
    fixtures::AttemptThreads threads;
    // This is the production entry point, not the one that takes a Setup, so the missing bus is
    // what keeps it from going on to sudo.
    auto attempt = threads.start(fingerprint::Attempt::start);
    EXPECT_EQ(collect_events(attempt, threads), Events{Event::Unavailable});
}

TEST(FingerprintAttemptHandle, MovedFromHandleIsHarmless) {
    fixtures::NoSystemBus no_bus;
    fixtures::AttemptThreads threads;
    auto attempt = threads.start(fingerprint::Attempt::start);
    // The event must arrive through the new handle. Both handles are destroyed at the end of the
    // test, so the emptied one has to cope with that too.
    fingerprint::Attempt moved = std::move(attempt);
    EXPECT_EQ(collect_events(moved, threads), Events{Event::Unavailable});
}

}  // namespace
