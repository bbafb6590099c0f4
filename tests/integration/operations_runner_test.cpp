// operations::stream and operations::sudo against real child processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <variant>

#include "backend/trust.h"
#include "gui/operations/runner.h"
#include "tests/fixtures/paths.h"
#include "tests/integration/operations_support.h"

namespace {

using namespace operations_support;
using Clock = std::chrono::steady_clock;

struct Streamed {
    platform::Status result;
    std::vector<std::string> pieces;
    double seconds = 0;

    std::string output() const {
        std::string text;
        for (const auto& piece : pieces) text += piece;
        return text;
    }
};

platform::Command helper(std::vector<std::string> actions) {
    platform::Command command(fixtures::test_bin("test_helper"));
    command.args = std::move(actions);
    return command;
}

Streamed stream(platform::Command command, std::string_view password = {}) {
    auto [sender, receiver] = platform::make_channel<operations::Event>();
    Streamed streamed;
    auto start = Clock::now();
    streamed.result =
        operations::stream(std::move(command), platform::WipingText(password), sender);
    streamed.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Everything was sent before stream returned: the receiver holds it all now.
    while (auto event = receiver.try_recv()) {
        auto* output = std::get_if<operations::Output>(&*event);
        EXPECT_NE(output, nullptr) << "stream sends only Output";
        if (output) streamed.pieces.push_back(output->text);
    }
    return streamed;
}

// The texts of `output` that start with `tag`, in order ("o1", "o2", ... are tagged "o").
std::vector<std::string> tagged(const std::string& output, char tag) {
    std::vector<std::string> found;
    std::istringstream words(output);
    for (std::string word; words >> word;)
        if (word[0] == tag) found.push_back(word);
    return found;
}

TEST(OperationsStream, BothStreamsArriveEachInItsOwnOrder) {
    std::vector<std::string> actions, expected_out, expected_err;
    for (int i = 0; i < 200; ++i) {
        std::string o = "o" + std::to_string(i), e = "e" + std::to_string(i);
        actions.insert(actions.end(), {"out", o + " ", "err", e + " "});
        expected_out.push_back(o);
        expected_err.push_back(e);
    }
    Streamed streamed = stream(helper(actions));
    ASSERT_TRUE(streamed.result) << streamed.result.error();
    EXPECT_EQ(tagged(streamed.output(), 'o'), expected_out);
    EXPECT_EQ(tagged(streamed.output(), 'e'), expected_err);
}

// A tool's warning on stderr and the script's next line on stdout, each written only once the
// reader has taken the one before, so write order is the only order there is. The warnings are
// full pieces that take long to convert and the lines short ones: a reader per stream would often
// send a line before the warning read ahead of it.
TEST(OperationsStream, PiecesOfBothStreamsArriveInTheOrderTheyWereWritten) {
    std::vector<std::string> actions, expected;
    for (int i = 0; i < 100; ++i) {
        const std::string line = "o" + std::to_string(i) + "\n";
        actions.insert(actions.end(), {"bad-err", "4096", "drained", "out", line, "drained"});
        expected.insert(expected.end(), {"warning", line});
    }
    Streamed streamed = stream(helper(actions));
    ASSERT_TRUE(streamed.result) << streamed.result.error();
    std::vector<std::string> pieces;
    for (const std::string& piece : streamed.pieces)
        pieces.push_back(piece.starts_with("\uFFFD") ? "warning" : piece);
    EXPECT_EQ(pieces, expected);
}

TEST(OperationsStream, ExitStatusOneAfterItsOutput) {
    Streamed streamed = stream(helper({"out", "one short line\n", "exit", "1"}));
    ASSERT_FALSE(streamed.result);
    EXPECT_EQ(streamed.result.error(), "Process failed (exit status: 1). Check the output above.");
    EXPECT_EQ(streamed.output(), "one short line\n");
}

TEST(OperationsStream, KilledBySigkill) {
    Streamed streamed = stream(helper({"err", "going\n", "signal", "9"}));
    ASSERT_FALSE(streamed.result);
    EXPECT_EQ(streamed.result.error(),
              "Process failed (signal: 9 (SIGKILL)). Check the output above.");
    EXPECT_EQ(streamed.output(), "going\n");
}

TEST(OperationsStream, AbortWithOrWithoutACoreDump) {
    ScratchDir dir;  // a core file, if the kernel writes one here, goes with it
    platform::Command command = helper({"abort-core"});
    command.working_directory = dir.path();
    Streamed streamed = stream(std::move(command));
    ASSERT_FALSE(streamed.result);
    std::string text = streamed.result.error();
    bool core_written = false;
    for (const auto& name : entries(dir.path())) core_written |= name.starts_with("core");
    if (core_written) {
        EXPECT_EQ(text,
                  "Process failed (signal: 6 (SIGABRT) (core dumped)). Check the output above.");
    }
    EXPECT_TRUE(text == "Process failed (signal: 6 (SIGABRT)). Check the output above." ||
                text ==
                    "Process failed (signal: 6 (SIGABRT) (core dumped)). Check the output above.")
        << text;
}

TEST(OperationsStream, InvalidUtf8BecomesReplacementCharacters) {
    // The second write waits until the reader has taken the first: the é (c3 a9) is split across
    // two reads, so each half is replaced on its own.
    Streamed streamed = stream(helper({"hex-out", "61ff62c3", "drained", "hex-out", "a963"}));
    ASSERT_TRUE(streamed.result) << streamed.result.error();
    EXPECT_EQ(streamed.output(),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD"
              "c");
    EXPECT_EQ(streamed.pieces.size(), 2u);
}

// A full read whose last character is cut off by the read's size: the write of 4096 bytes reaches
// the pipe at once, so the first piece always ends with the lead byte of "é".
TEST(OperationsStream, AFullPieceEndingInsideACharacterIsReplacedThere) {
    std::string first_write;
    for (int k = 0; k < 4095; ++k) first_write += "61";
    Streamed streamed = stream(helper({"hex-out", first_write + "c3", "hex-out", "a963"}));
    ASSERT_TRUE(streamed.result) << streamed.result.error();
    ASSERT_GE(streamed.pieces.size(), 2u);
    EXPECT_EQ(streamed.pieces[0], std::string(4095, 'a') + "\xEF\xBF\xBD");
    EXPECT_EQ(streamed.output(), std::string(4095, 'a') +
                                     "\xEF\xBF\xBD\xEF\xBF\xBD"
                                     "c");
}

TEST(OperationsStream, PiecesAreAtMost4096BytesAndNothingIsLost) {
    Streamed streamed = stream(helper({"megabytes", "8"}));
    ASSERT_TRUE(streamed.result) << streamed.result.error();
    size_t total = 0;
    for (const auto& piece : streamed.pieces) {
        EXPECT_LE(piece.size(), 4096u);
        total += piece.size();
    }
    EXPECT_EQ(total, 8u << 20);
}

TEST(OperationsStream, PasswordIsFollowedByExactlyOneLineFeedAndEndOfInput) {
    ScratchDir dir;
    std::string file = dir / "stdin";
    Streamed streamed = stream(helper({"stdin-to", file}), "pass word\xC3\xA9");
    ASSERT_TRUE(streamed.result) << streamed.result.error();
    EXPECT_EQ(read_file(file), "pass word\xC3\xA9\n");
    EXPECT_EQ(streamed.output(), "") << "the password never reaches the output";
}

TEST(OperationsStream, EmptyPasswordWritesNothing) {
    ScratchDir dir;
    std::string file = dir / "stdin";
    Streamed streamed = stream(helper({"stdin-to", file}));
    ASSERT_TRUE(streamed.result) << streamed.result.error();
    EXPECT_TRUE(exists(file));
    EXPECT_EQ(read_file(file), "");
}

TEST(OperationsStream, ACallersStandardStreamsAreReplacedByPipes) {
    platform::Command command = helper({"echo-stdin", "err", "E"});
    command.stdin_mode = platform::Stdio::Null;
    command.stdout_mode = platform::Stdio::Inherit;
    command.stderr_mode = platform::Stdio::Null;
    Streamed streamed = stream(std::move(command), "pw");
    ASSERT_TRUE(streamed.result) << streamed.result.error();
    std::string output = streamed.output();
    EXPECT_TRUE(output == "pw\nE" || output == "Epw\n") << output;
}

TEST(OperationsStream, AChildThatClosedItsInputCannotBeSentThePassword) {
    // More than a pipe holds, so the write is still going on when the child closes its end.
    std::string password(1 << 20, 'p');
    auto start = Clock::now();
    Streamed streamed =
        stream(helper({"close-stdin", "out", "closed\n", "sleep-ms", "20000"}), password);
    ASSERT_FALSE(streamed.result);
    EXPECT_EQ(streamed.result.error(), "Cannot send authorization: Broken pipe (os error 32)");
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0)
        << "the child is killed";
    EXPECT_EQ(streamed.output().find('p'), std::string::npos);
}

TEST(OperationsStream, AGrandchildHoldingThePipesDelaysTheResult) {
    Streamed streamed = stream(helper({"out", "parent\n", "grandchild-ms", "1500", "exit", "0"}));
    ASSERT_TRUE(streamed.result) << streamed.result.error();
    EXPECT_GE(streamed.seconds, 1.4);
    EXPECT_EQ(streamed.output(), "parent\n");
}

TEST(OperationsStream, AProgramThatCannotBeStarted) {
    Streamed missing = stream(platform::Command("/nonexistent/solvane-test-program"), "pw");
    ASSERT_FALSE(missing.result);
    EXPECT_EQ(missing.result.error(),
              "Cannot start process: No such file or directory (os error 2)");
    EXPECT_TRUE(missing.pieces.empty());

    ScratchDir dir;
    write_file(dir / "plain", "not a program", 0644);
    Streamed not_executable = stream(platform::Command(dir / "plain"));
    ASSERT_FALSE(not_executable.result);
    EXPECT_EQ(not_executable.result.error(),
              "Cannot start process: Permission denied (os error 13)");
}

TEST(OperationsStream, TheChildSeesNoDescriptorAboveTwo) {
    // Open descriptors of our own that a careless spawn would leak.
    int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    // The child reads its input to the end first, so the password write never meets a closed pipe.
    Streamed streamed = stream(helper({"stdin-to", "/dev/null", "fds"}), "pw");
    ::close(leaky);
    ASSERT_TRUE(streamed.result) << streamed.result.error();
    EXPECT_EQ(streamed.output(), "0\n1\n2\n");
}

TEST(OperationsStream, KeepsReadingWhenTheWindowStoppedListening) {
    auto [sender, receiver] = platform::make_channel<operations::Event>();
    { auto gone = std::move(receiver); }
    auto result =
        operations::stream(helper({"megabytes", "2", "exit", "3"}), platform::WipingText(), sender);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Process failed (exit status: 3). Check the output above.");
}

TEST(OperationsStream, TheChildInheritsEnvironmentAndWorkingDirectory) {
    ScratchDir dir;
    ::setenv("SOLVANE_OPERATIONS_PROBE", "inherited", 1);
    platform::Command command = helper({"env", "cwd"});
    command.working_directory = dir.path();
    Streamed streamed = stream(std::move(command));
    ::unsetenv("SOLVANE_OPERATIONS_PROBE");
    ASSERT_TRUE(streamed.result) << streamed.result.error();
    EXPECT_NE(streamed.output().find("\nSOLVANE_OPERATIONS_PROBE=inherited\n"), std::string::npos);
    EXPECT_TRUE(streamed.output().ends_with("\n" + *platform::canonical_path(dir.path()) + "\n"));
}

TEST(OperationsSudo, ArgumentVectors) {
    auto bash = backend::trusted_system_program("bash");
    auto sudo = backend::trusted_system_program("sudo");
    auto env = backend::trusted_system_program("env");
    if (!bash || !sudo || !env) {
        if (std::getenv("CI")) FAIL() << "no trusted bash, sudo or env on this machine";
        GTEST_SKIP() << "no trusted bash, sudo or env on this machine";
    }
    // Root runs the script under a search path and package settings of its own, whatever sudo's
    // policy keeps of the caller's environment.
    const std::vector<std::string> as_root{
        *env,
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "DEBIAN_FRONTEND=noninteractive",
        "DPKG_FORCE=security-mac,downgrade,confdef,confold",
        *bash,
        "-c"};
    auto with_password = operations::sudo("echo \"$1\"", false);
    ASSERT_TRUE(with_password) << with_password.error();
    EXPECT_EQ(with_password->program, *sudo);
    std::vector<std::string> expected{"-A", "-k", "-p", "%p", "--"};
    expected.insert(expected.end(), as_root.begin(), as_root.end());
    expected.insert(expected.end(), {"echo \"$1\"", "orvik-gui"});
    EXPECT_EQ(with_password->args, expected);
    EXPECT_FALSE(with_password->clear_environment);
    EXPECT_TRUE(with_password->set_environment.empty());
    EXPECT_FALSE(with_password->working_directory);

    auto fingerprint = operations::sudo("true", true);
    ASSERT_TRUE(fingerprint) << fingerprint.error();
    EXPECT_EQ(fingerprint->program, *sudo);
    expected = {"-n", "--"};
    expected.insert(expected.end(), as_root.begin(), as_root.end());
    expected.insert(expected.end(), {"true", "orvik-gui"});
    EXPECT_EQ(fingerprint->args, expected);
}

}  // namespace
