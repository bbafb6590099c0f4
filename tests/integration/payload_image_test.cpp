// The application image wrapper, packed by the build's own packaging script around a stand-in
// window program (payload_probe): how it starts the program, what it prints, what it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <chrono>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/xvfb.h"
#include "tests/integration/backend_support.h"

namespace {

using backend_tests::Scratch;

// Polls `child` until it ends or `timeout` passes; its wait status, or nothing (it is killed when
// its handle goes).
std::optional<int> wait_for_exit(platform::Child& child, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto status = child.try_wait();
        if (!status) return std::nullopt;
        if (*status) return **status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The value of the report line "`key` value" of the probe, or "".
std::string report_value(const std::string& report, std::string_view key) {
    std::string prefix = std::string(key) + " ";
    size_t start = report.starts_with(prefix) ? 0 : report.find("\n" + prefix);
    if (start == std::string::npos) return "";
    if (start != 0) ++start;
    start += prefix.size();
    return report.substr(start, report.find('\n', start) - start);
}

class PayloadImage : public ::testing::Test {
  protected:
    // One image for the whole suite, packed like the real one but around the probe.
    static void SetUpTestSuite() {
        build_ = new Scratch;
        std::string app = *build_ / "AppDir";
        std::filesystem::create_directories(app + "/usr/bin");
        std::filesystem::create_directories(app + "/scripts");
        std::filesystem::copy_file(fixtures::test_bin("payload_probe"),
                                   app + "/usr/bin/solvane-gui");
        std::filesystem::copy_file(fixtures::test_bin("payload_probe"), app + "/usr/bin/solvane");
        backend_tests::write_file(app + "/scripts/detect-package-managers.sh", "#!/bin/bash\n");
        platform::Command pack("/bin/bash");
        pack.arg(fixtures::source_dir() + "/packaging/make-payload.sh").arg(app).arg(image());
        auto packed = platform::run_collect(pack);
        ASSERT_TRUE(packed) << packed.error();
        ASSERT_TRUE(platform::exited_successfully(packed->wait_status)) << packed->standard_error;
        // The image ends up installed world-readable under /usr/local/bin; here anyone may run it.
        ::chmod(build_->path().c_str(), 0755);
    }
    static void TearDownTestSuite() {
        delete build_;
        build_ = nullptr;
    }
    static std::string image() { return *build_ / "Solvane-x86_64.AppImage"; }

    struct Finished {
        int wait_status = -1;
        std::string out, err;
    };

    // Starts the image from `elsewhere` with a private TMPDIR, all three streams piped, and reads
    // the probe's report (everything up to its "ready" line) into `report`.
    std::optional<platform::Child> start_image(const std::vector<std::string>& arguments,
                                               int exit_status, std::string& report) {
        platform::Command command(image());
        command.args = arguments;
        command.working_directory = elsewhere_.path();
        command.env("TMPDIR", temp_.path()).env("PAYLOAD_PROBE_EXIT", std::to_string(exit_status));
        command.stdin_mode = platform::Stdio::Pipe;
        command.stdout_mode = platform::Stdio::Pipe;
        command.stderr_mode = platform::Stdio::Pipe;
        auto child = platform::spawn(command);
        if (!child) {
            ADD_FAILURE() << child.error();
            return std::nullopt;
        }
        char buffer[4096];
        while (!report.ends_with("ready\n")) {
            ssize_t got = ::read(child->stdout_pipe().get(), buffer, sizeof buffer);
            if (got <= 0) break;
            report.append(buffer, static_cast<size_t>(got));
        }
        return std::move(*child);
    }

    // start_image; `while_running` sees the probe's report before its input is closed.
    Finished run_image(const std::vector<std::string>& arguments, int exit_status,
                       const std::function<void(const std::string&)>& while_running) {
        Finished finished;
        auto child = start_image(arguments, exit_status, finished.out);
        if (!child) return finished;
        while_running(finished.out);
        child->stdin_pipe().reset();
        finished.out += platform::read_to_end(child->stdout_pipe().get()).value_or("<read failed>");
        finished.err = platform::read_to_end(child->stderr_pipe().get()).value_or("<read failed>");
        finished.wait_status = child->wait().value_or(-1);
        return finished;
    }

    static Scratch* build_;
    Scratch elsewhere_;
    Scratch temp_;
};

Scratch* PayloadImage::build_ = nullptr;

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    int exit_status;
};

class PayloadImageArguments : public PayloadImage,
                              public ::testing::WithParamInterface<ArgumentsCase> {};

TEST_P(PayloadImageArguments, RunsTheProgramFromAPrivateUnpackedTreeAndRemovesItAfterwards) {
    const auto& arguments = GetParam().arguments;
    std::string unpacked;
    auto finished = run_image(arguments, GetParam().exit_status, [&](const std::string& report) {
        // The program runs from a private directory of its own in TMPDIR, in the installed layout:
        // the console program beside it and the detector two levels up.
        std::string exe = report_value(report, "exe");
        ASSERT_TRUE(exe.ends_with("/usr/bin/solvane-gui")) << report;
        unpacked = exe.substr(0, exe.size() - std::string_view("/usr/bin/solvane-gui").size());
        EXPECT_EQ(platform::parent_path(unpacked).value_or(""), temp_.path());
        struct stat status;
        ASSERT_EQ(::stat(unpacked.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_TRUE(backend_tests::exists(unpacked + "/usr/bin/solvane"));
        EXPECT_TRUE(backend_tests::exists(unpacked + "/scripts/detect-package-managers.sh"));
    });

    // Nothing of its own on either stream: exactly the program's report, arguments unchanged.
    std::string expected =
        "exe " + unpacked + "/usr/bin/solvane-gui\ncwd " + elsewhere_.path() + "\n";
    for (const auto& argument : arguments) expected += "arg " + hex(argument) + "\n";
    EXPECT_EQ(finished.out, expected + "ready\n");
    EXPECT_EQ(finished.err, "");
    ASSERT_TRUE(WIFEXITED(finished.wait_status));
    EXPECT_EQ(WEXITSTATUS(finished.wait_status), GetParam().exit_status);
    EXPECT_FALSE(backend_tests::exists(unpacked));
    EXPECT_TRUE(backend_tests::directory_entries(temp_.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Runs, PayloadImageArguments,
                         ::testing::Values(ArgumentsCase{"NoArguments", {}, 0},
                                           ArgumentsCase{"OptionLikeAndAwkwardArguments",
                                                         {"-x", "--help", "--", "", "a b",
                                                          "--target", "/tmp", "--noexec", "--keep",
                                                          "$HOME", "*", "line\nbreak", "\xff"},
                                                         7},
                                           ArgumentsCase{"LeadingDashOnly", {"-"}, 1}),
                         [](const auto& generated) { return std::string(generated.param.name); });

struct SignalCase {
    const char* name;
    int signal;
};

class PayloadImageSignals : public PayloadImage,
                            public ::testing::WithParamInterface<SignalCase> {};

// A signal to the image's own process (what a task manager or `kill` reaches) ends the program
// while it still runs and waits for its input, and the image tidies up and reports how it ended.
TEST_P(PayloadImageSignals, PassesTheSignalOnWaitsForTheProgramAndRemovesTheTree) {
    std::string report;
    auto image = start_image({}, 7, report);
    ASSERT_TRUE(image);
    ASSERT_TRUE(report.ends_with("ready\n")) << report;
    const std::string exe = report_value(report, "exe");
    const std::string unpacked =
        exe.substr(0, exe.size() - std::string_view("/usr/bin/solvane-gui").size());
    const std::string image_pid = std::to_string(image->pid());
    const std::string program =
        fixtures::read_file("/proc/" + image_pid + "/task/" + image_pid + "/children");
    ASSERT_FALSE(program.empty());
    const std::string program_pid = program.substr(0, program.find(' '));
    EXPECT_EQ(platform::canonical_path("/proc/" + program_pid + "/exe").value_or(""), exe);

    ASSERT_TRUE(image->kill(GetParam().signal));
    // The program's input stays open: only the signal can end it.
    auto status = wait_for_exit(*image, std::chrono::seconds(30));
    ASSERT_TRUE(status) << "the image did not end on signal " << GetParam().signal;
    ASSERT_TRUE(WIFEXITED(*status)) << platform::exit_status_text(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 128 + GetParam().signal);
    EXPECT_FALSE(backend_tests::exists("/proc/" + program_pid + "/exe"));
    EXPECT_FALSE(backend_tests::exists(unpacked));
    EXPECT_TRUE(backend_tests::directory_entries(temp_.path()).empty());
    EXPECT_EQ(platform::read_to_end(image->stdout_pipe().get()).value_or("?"), "");
    EXPECT_EQ(platform::read_to_end(image->stderr_pipe().get()).value_or("?"), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, PayloadImageSignals,
                         ::testing::Values(SignalCase{"Hangup", SIGHUP},
                                           SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Terminate", SIGTERM}),
                         [](const auto& generated) { return std::string(generated.param.name); });

}  // namespace
