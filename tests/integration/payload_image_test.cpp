// The application image wrapper, packed by the build's own packaging script around a stand-in
// window program (payload_probe): how it starts the program, what it prints, what it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/payload_support.h"
#include "tests/integration/unpack_watch.h"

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
// its own) at once, and waits until none but zombies is left.
void kill_group(pid_t leader) {
    (void)::kill(-leader, SIGKILL);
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

// Every entry of the tree at `root`, with its size for a file: "path" or "path size", sorted.
std::vector<std::string> tree_listing(const std::string& root) {
    std::vector<std::string> listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string line = entry.path().string().substr(root.size() + 1);
        if (entry.is_regular_file()) line += " " + std::to_string(entry.file_size());
        listing.push_back(line);
    }
    std::sort(listing.begin(), listing.end());
    return listing;
}

// What a killed stub left in its temporary directory, from nothing to its whole tree.
enum class Left { NoTree, EmptyTree, MarkedTree, HalfUnpackedTree, CompleteTree };

// A stub killed outright (SIGKILL to it and to what it started, as the end of a session or a
// task manager's "kill" does) at any moment of its start leaves no tree for good: the next start
// removes whatever it left. The kills follow the stub's own steps, whatever time each takes on
// this machine: one right after it started, one after each step of its unpacking that inotify
// reports (the tree created, marked, each entry unpacked), and one once its program runs, which
// waits for its input, so that the tree stays complete until the kill.
TEST_F(PayloadImage, AStubKilledWhileItUnpacksLeavesNoTreeBehindAfterTheNextStart) {
    std::vector<std::string> complete;
    run_image({}, 0,
              [&](const std::string& report) { complete = tree_listing(unpacked_tree(report)); });
    ASSERT_FALSE(complete.empty());

    std::map<Left, int> left_after;
    std::string kills;  // what each kill left, in order: one letter per kill
    bool program_ran = false;
    for (int steps = 0; !program_ran; ++steps) {
        platform::Command command(image());
        command.clear_environment = true;
        command.env("PATH", "/usr/bin:/bin").env("HOME", elsewhere_.path());
        command.env("TMPDIR", temp_.path());
        command.working_directory = elsewhere_.path();
        command.streams(platform::Stdio::Pipe, platform::Stdio::Pipe, platform::Stdio::Null);
        UnpackWatch watch(temp_.path());
        auto stub = platform::spawn(command);
        ASSERT_TRUE(stub) << stub.error();
        // Its program speaks only once the tree is complete.
        program_ran = !watch.wait_for_steps(steps, stub->stdout_pipe().get());
        kill_group(stub->pid());
        (void)stub->wait();

        const auto trees = backend_tests::directory_entries(temp_.path());
        ASSERT_LE(trees.size(), 1u);
        Left left = Left::NoTree;
        if (!trees.empty()) {
            const auto listing = tree_listing(temp_.path() + "/" + trees.front());
            left = listing.empty()                                  ? Left::EmptyTree
                   : listing == std::vector<std::string>{".locked"} ? Left::MarkedTree
                   : listing == complete                            ? Left::CompleteTree
                                                                    : Left::HalfUnpackedTree;
        }
        ++left_after[left];
        kills += "NEMHC"[static_cast<int>(left)];

        // The next start, of any image, removes what the killed one left, and then its own tree.
        auto finished = run_image({}, 0, [](const std::string&) {});
        ASSERT_TRUE(WIFEXITED(finished.wait_status)) << finished.err;
        EXPECT_EQ(finished.err, "");
        auto remaining = backend_tests::directory_entries(temp_.path());
        std::string remaining_text;
        for (const std::string& entry : remaining) {
            remaining_text += " " + entry + " (";
            for (const std::string& inside : tree_listing(temp_.path() + "/" + entry))
                remaining_text += " " + inside;
            remaining_text += " )";
            std::filesystem::remove_all(temp_.path() + "/" + entry);
        }
        EXPECT_TRUE(remaining.empty())
            << "killed after " << watch.steps() << " steps, the next start left:" << remaining_text
            << "; its report: " << finished.out;
    }
    std::printf(
        "killed %zu stubs (N none, E empty, M marked, H half-unpacked, C complete tree): %s\n",
        kills.size(), kills.c_str());
    // The kills reached every part of the start: before the tree, while it was unpacked, after.
    EXPECT_GT(left_after[Left::NoTree], 0) << kills;
    EXPECT_GT(left_after[Left::HalfUnpackedTree], 0) << kills;
    EXPECT_GT(left_after[Left::CompleteTree], 0) << kills;
}

}  // namespace
