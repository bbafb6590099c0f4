// operations::generate as the Generate operation, through the run_operation fixture
// copied into a throwaway tree so that the backend beside it is the one under test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backend/trust.h"
#include "backend/update_script.h"
#include "platform/paths.h"
#include "tests/integration/operations_support.h"

namespace {

using namespace operations_support;
using Env = std::vector<std::pair<std::string, std::string>>;

// Runs the Generate operation in a separate program and checks both the finishing event and what
// is left on disk. A test first installs a fake backend in the tree, then runs the operation and
// reads its result. The backend writes to the path in SOLVANE_SCRIPT_OUTPUT, inside a temporary
// directory beside the final file, and a successful result is moved into place. Failure tests
// therefore also list the data folder, to see that the temporary directory is gone and an earlier
// script untouched.
constexpr std::string_view success_text = "The update script was generated successfully.";
constexpr std::string_view no_script_text =
    "Backend did not produce an update script. No supported package managers may be available.";

// A backend that records what it was given: working directory, output path, argument count,
// standard input, then does `then`.
std::string recording_backend(const std::string& log, std::string_view then) {
    // The log gets one line each for the directory, the output path and the argument count;
    // anything on standard input follows from the fourth line. The closing commands come after the
    // group, so their exit status is the one the operation sees. The log path stands in single
    // quotes and must not contain one.
    return "{ pwd -P; printf '%s\\n' \"$SOLVANE_SCRIPT_OUTPUT\" \"$#\"; cat; } > '" + log + "'\n" +
           std::string(then);
}

std::vector<std::string> log_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class Generate : public ::testing::Test {
  protected:
    // Starts without a backend, so a test that installs none exercises the missing one.
    AppTree tree{false};
    // Must stay above the paths below, which are built from it in order of declaration: data from
    // home, then final_file from data.
    ScratchDir home;
    std::string data = home / "data";
    std::string final_file = data + "/solvane/update-script-output.sh";
    std::string log = home / "backend.log";
    Env env{{"HOME", home.path()}, {"XDG_DATA_HOME", data}, {"PATH", "/usr/bin:/bin"}};

    // Reads env at the time of the call, so a test can still add variables in its body before
    // running.
    OperationRun generate() { return run_operation(tree, generate_operation, env); }
};

TEST_F(Generate, MovesTheBackendsScriptIntoTheDataDirectory) {
    tree.fake_backend(recording_backend(log, "printf 'new script' > \"$SOLVANE_SCRIPT_OUTPUT\""));
    OperationRun run = generate();
    const Recorded& finished = run.finished();
    EXPECT_EQ(finished.operation, generate_operation);
    EXPECT_TRUE(finished.success) << finished.text;
    EXPECT_EQ(finished.text, success_text);
    EXPECT_EQ(run.events.size(), 1u) << "Generate streams no output";
    EXPECT_EQ(read_file(final_file), "new script");

    // The backend ran in the installation root (exe dir + "../..") with the output path inside a
    // fresh .tmpXXXXXX beside the final file, no arguments and empty standard input.
    auto lines = log_lines(log);
    // Exactly three lines also proves that standard input was empty, since any byte of it would
    // have made a fourth.
    ASSERT_EQ(lines.size(), 3u);
    // pwd -P prints the directory with links resolved, so the expected root must be resolved in
    // the same way.
    EXPECT_EQ(lines[0], *platform::canonical_path(tree.root()));
    // For a line such as <data>/solvane/.tmpAb12Cd/update.sh this takes off the file name, and the
    // next step takes off the temporary directory.
    std::string generation = *platform::parent_path(lines[1]);
    EXPECT_EQ(*platform::parent_path(generation), data + "/solvane");
    std::string name = generation.substr(generation.rfind('/') + 1);
    // Four characters of ".tmp" and six that vary.
    EXPECT_EQ(name.size(), 10u);
    EXPECT_TRUE(name.starts_with(".tmp")) << name;
    EXPECT_EQ(lines[1].substr(lines[1].rfind('/') + 1), "update.sh");
    EXPECT_EQ(lines[2], "0");
    // The generation directory is gone; only the script is left.
    EXPECT_EQ(entries(data + "/solvane"), std::vector<std::string>{"update-script-output.sh"});
}

TEST_F(Generate, ReplacesAnEarlierScriptOnlyOnSuccess) {
    std::filesystem::create_directories(data + "/solvane");
    write_file(final_file, "old");

    // The backend leaves half a script and then fails, so the output file exists. Only its exit
    // status tells the operation not to move that file over the old one.
    tree.fake_backend(
        "echo 'ERROR: could not write x: boom' >&2; printf half > \"$SOLVANE_SCRIPT_OUTPUT\"; exit "
        "1");
    OperationRun failed = generate();
    EXPECT_FALSE(failed.finished().success);
    EXPECT_EQ(failed.finished().text,
              "Backend failed (exit status: 1): ERROR: could not write x: boom\n");
    EXPECT_EQ(read_file(final_file), "old");
    EXPECT_EQ(entries(data + "/solvane"), std::vector<std::string>{"update-script-output.sh"});

    // The opposite case: a good exit status but no output file. It is reported as a failure with a
    // text of its own, and the old script stays.
    tree.fake_backend("exit 0");
    OperationRun nothing = generate();
    EXPECT_FALSE(nothing.finished().success);
    EXPECT_EQ(nothing.finished().text, no_script_text);
    EXPECT_EQ(read_file(final_file), "old");
    EXPECT_EQ(entries(data + "/solvane"), std::vector<std::string>{"update-script-output.sh"});

    tree.fake_backend("printf new > \"$SOLVANE_SCRIPT_OUTPUT\"");
    OperationRun replaced = generate();
    EXPECT_TRUE(replaced.finished().success) << replaced.finished().text;
    EXPECT_EQ(read_file(final_file), "new");
    EXPECT_EQ(entries(data + "/solvane"), std::vector<std::string>{"update-script-output.sh"});
}

TEST_F(Generate, BackendStandardErrorIsShownUntrimmedAndLossy) {
    // Octal 377 is the byte 0xFF, which never occurs in valid UTF-8. It comes out as the
    // replacement character U+FFFD, the bytes EF BF BD, while the final newline is kept and the
    // line on standard output does not appear.
    tree.fake_backend("printf 'noise on stdout\\n'; printf 'ERROR: bad \\377 byte\\n' >&2; exit 3");
    OperationRun run = generate();
    EXPECT_EQ(run.finished().text,
              "Backend failed (exit status: 3): ERROR: bad \xEF\xBF\xBD byte\n");
}

TEST_F(Generate, BackendKilledBySignal) {
    tree.fake_backend("kill -9 $$");
    OperationRun run = generate();
    // The text ends right after the colon and space because the killed backend wrote nothing to
    // standard error.
    EXPECT_EQ(run.finished().text, "Backend failed (signal: 9 (SIGKILL)): ");
    EXPECT_EQ(entries(data + "/solvane"), std::vector<std::string>{});
}

TEST_F(Generate, MissingBackend) {
    OperationRun run = generate();
    EXPECT_FALSE(run.finished().success);
    EXPECT_EQ(run.finished().text, "Cannot start backend: No such file or directory (os error 2)");
    EXPECT_EQ(entries(data + "/solvane"), std::vector<std::string>{})
        << "the directory is made, the generation directory removed";
}

TEST_F(Generate, ADirectoryInPlaceOfTheScriptFails) {
    // A file can't be renamed onto a directory: Linux answers EISDIR, error 21. The entry listed
    // at the end is therefore this directory itself, still in place.
    std::filesystem::create_directories(final_file + "/inside");
    tree.fake_backend("printf new > \"$SOLVANE_SCRIPT_OUTPUT\"");
    OperationRun run = generate();
    EXPECT_TRUE(run.finished().text.starts_with(
        "Cannot save generated script: Is a directory (os error 21)"))
        << run.finished().text;
    EXPECT_EQ(entries(data + "/solvane"), std::vector<std::string>{"update-script-output.sh"});
}

TEST_F(Generate, AFileInPlaceOfTheDataDirectoryFails) {
    // With a regular file at this path no folder can be made below it. The test checks only that
    // the message ends with a system error in parentheses, not which step failed.
    write_file(data, "not a directory");
    tree.fake_backend("printf new > \"$SOLVANE_SCRIPT_OUTPUT\"");
    OperationRun run = generate();
    EXPECT_FALSE(run.finished().success);
    EXPECT_TRUE(run.finished().text.ends_with(")")) << run.finished().text;
    EXPECT_NE(run.finished().text.find("(os error "), std::string::npos) << run.finished().text;
    EXPECT_EQ(read_file(data), "not a directory");
}

TEST_F(Generate, InheritedScriptOutputVariableHasNoEffect) {
    std::string decoy = home / "decoy.sh";
    // Sets the variable in the operation's own environment. The backend must get the operation's
    // value instead, or it would write to the decoy and nothing would reach the final path.
    env.emplace_back("SOLVANE_SCRIPT_OUTPUT", decoy);
    tree.fake_backend(recording_backend(log, "printf new > \"$SOLVANE_SCRIPT_OUTPUT\""));
    OperationRun run = generate();
    EXPECT_TRUE(run.finished().success) << run.finished().text;
    EXPECT_FALSE(exists(decoy));
    // The second log line is the output path; at() throws if the log is shorter, so the test fails
    // instead of reading past the end.
    EXPECT_NE(log_lines(log).at(1), decoy);
    EXPECT_EQ(read_file(final_file), "new");
}

struct DataHomeCase {
    const char* name;
    // No value leaves the variable out of the environment, while an empty string sets it to
    // nothing; both must lead to the folder under HOME.
    std::optional<std::string> xdg_data_home;  // relative to the scratch home when not absolute
    bool absolute;
    std::string expected;  // relative to the scratch home
};

TEST_F(Generate, DataHomeAbsoluteRelativeEmptyAndUnset) {
    tree.fake_backend("printf new > \"$SOLVANE_SCRIPT_OUTPUT\"");
    DataHomeCase cases[] = {
        {"absolute", "xdg", true, "xdg/solvane/update-script-output.sh"},
        {"absolute with slash", "xdg2/", true, "xdg2/solvane/update-script-output.sh"},
        {"relative", "xdg3", false, ".local/share/solvane/update-script-output.sh"},
        {"empty", "", false, ".local/share/solvane/update-script-output.sh"},
        {"unset", std::nullopt, false, ".local/share/solvane/update-script-output.sh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, because three of them expect the same .local/share path and a
        // script left by one would let the next pass without writing.
        ScratchDir user_home;
        Env case_env{{"HOME", user_home.path()}, {"PATH", "/usr/bin:/bin"}};
        // Absolute cases get the scratch home in front: "xdg" becomes <home>/xdg. For the others
        // the value is passed as it stands, so "xdg3" arrives relative and is expected to be
        // ignored.
        if (c.xdg_data_home)
            case_env.emplace_back("XDG_DATA_HOME",
                                  c.absolute ? user_home / *c.xdg_data_home : *c.xdg_data_home);
        OperationRun run = run_operation(tree, generate_operation, case_env);
        EXPECT_TRUE(run.finished().success) << run.finished().text;
        EXPECT_EQ(read_file(user_home / c.expected), "new");
    }
}

TEST_F(Generate, RealBackendWritesTheTemplate) {
    AppTree real{true};
    // What the real detector finds on this machine decides between the two normal outcomes.
    bool has_manager = false;
    for (const char* name : {"pacman", "flatpak", "apt", "dnf", "snap"})
        for (const char* dir :
             {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
            auto path = platform::canonical_path(std::string(dir) + "/" + name);
            // Links are resolved first, so the trust check looks at the real program. A manager
            // that is installed but fails the check does not count, and the test then expects the
            // outcome without a script.
            if (path && backend::is_trusted_executable(*path)) has_manager = true;
        }
    // Calls run_operation directly because generate() would use the fixture's tree, which has no
    // backend.
    OperationRun run = run_operation(real, generate_operation, env);
    if (!has_manager) {
        EXPECT_EQ(run.finished().text, no_script_text);
        EXPECT_FALSE(exists(final_file));
        return;
    }
    EXPECT_EQ(run.finished().text, success_text);
    EXPECT_EQ(read_file(final_file), std::string(backend::update_script_template));
    struct stat status;
    ASSERT_EQ(::stat(final_file.c_str(), &status), 0);
    // The mask drops the file type and keeps the permission and special bits, so 0600 means that
    // only the owner can read or write and no other bit is set.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(entries(data + "/solvane"), std::vector<std::string>{"update-script-output.sh"});
}

TEST_F(Generate, RealBackendWithoutADetectorProducesNoScript) {
    AppTree real{true};
    // Done before the run, so the backend starts normally but finds no detector. The result is the
    // text for no script and not the one for a backend that can't start.
    platform::remove_tree(real.root() + "/scripts");
    OperationRun run = run_operation(real, generate_operation, env);
    EXPECT_EQ(run.finished().text, no_script_text);
    EXPECT_FALSE(exists(final_file));
}

}  // namespace
