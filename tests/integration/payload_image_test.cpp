// The application image wrapper, packed by the build's own packaging script around a stand-in
// window program (payload_probe): how it starts the program, what it prints, what it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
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

// Kills every process of the group `leader` leads (platform::spawn starts each child in a group of
// its own), until none but zombies is left.
void kill_group(pid_t leader) {
    for (bool found = true; found;) {
        found = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string stat = fixtures::read_file(entry.path().string() + "/stat");
            const size_t end = stat.rfind(')');
            if (end == std::string::npos) continue;
            // ") S ppid pgrp session ..."
            int ppid = 0, group = 0, session = 0;
            char state = 0;
            if (std::sscanf(stat.c_str() + end + 1, " %c %d %d %d", &state, &ppid, &group,
                            &session) != 4 ||
                group != leader || state == 'Z')
                continue;
            (void)::kill(std::stoi(entry.path().filename().string()), SIGKILL);
            found = true;
        }
        if (found) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A stub killed outright (SIGKILL to it and to what it started, as the end of a session or a
// task manager's "kill" does) at any moment of its unpacking leaves no tree for good: the next
// start removes whatever it left. The kills sweep the whole start of the real image, whose
// unpacking takes long enough to be hit in every step: before the tree exists, just after, while
// the archive is being unpacked, after it.
TEST_F(PayloadImage, AStubKilledWhileItUnpacksLeavesNoTreeBehindAfterTheNextStart) {
    std::string killed_image =
        fixtures::appdir() + "/usr/share/solvane/payload/Solvane-x86_64.AppImage";
    if (!backend_tests::exists(killed_image)) killed_image = image();
    int no_tree = 0, empty_tree = 0, partial_tree = 0, complete_tree = 0, killed = 0;
    for (int step = 0; step <= 60; ++step) {  // every quarter of a millisecond up to 15 ms
        platform::Command command(killed_image);
        command.clear_environment = true;
        command.env("PATH", "/usr/bin:/bin").env("HOME", elsewhere_.path());
        command.env("TMPDIR", temp_.path());
        command.working_directory = elsewhere_.path();
        command.streams(platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null);
        auto child = platform::spawn(command);
        ASSERT_TRUE(child) << child.error();
        std::this_thread::sleep_for(std::chrono::microseconds(step * 250));
        if (!child->try_wait().value_or(std::nullopt)) {  // still running, so not reaped
            ++killed;
            kill_group(child->pid());
        }
        (void)child->wait();
        // What it left, by the state it was in.
        for (const std::string& entry : backend_tests::directory_entries(temp_.path())) {
            const std::string tree = temp_.path() + "/" + entry;
            if (backend_tests::directory_entries(tree).empty())
                ++empty_tree;
            else if (backend_tests::exists(tree + "/usr/bin/solvane-gui") &&
                     backend_tests::exists(tree + "/.take-lock") &&
                     backend_tests::exists(tree + "/scripts/detect-package-managers.sh"))
                ++complete_tree;
            else
                ++partial_tree;
        }
        if (backend_tests::directory_entries(temp_.path()).empty()) ++no_tree;

        // The next start, of any image, removes what the killed one left, and then its own tree.
        auto finished = run_image({}, 0, [](const std::string&) {});
        ASSERT_TRUE(WIFEXITED(finished.wait_status)) << finished.err;
        EXPECT_EQ(finished.err, "");
        auto left = backend_tests::directory_entries(temp_.path());
        std::string left_text;
        for (const std::string& entry : left) {
            left_text += " " + entry + " (";
            for (const std::string& inside :
                 backend_tests::directory_entries(temp_.path() + "/" + entry))
                left_text += " " + inside;
            left_text += " )";
        }
        EXPECT_TRUE(left.empty()) << "killed after " << step * 250 << " µs, left:" << left_text
                                  << "; the start's report: " << finished.out;
        for (const std::string& entry : left)
            std::filesystem::remove_all(temp_.path() + "/" + entry);
    }
    std::printf(
        "killed %d stubs: no tree %d, an empty tree %d, a half-unpacked tree %d, a complete "
        "tree %d\n",
        killed, no_tree, empty_tree, partial_tree, complete_tree);
    // The sweep reached the unpacking itself, the case that once left trees for good.
    EXPECT_GT(partial_tree + complete_tree, 0);
}

}  // namespace
