// The application image wrapper, packed by the build's own packaging script around a stand-in
// window program (payload_probe): how it starts the program, what it prints, what it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/integration/payload_support.h"

namespace {

using namespace payload_support;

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
