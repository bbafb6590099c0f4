// The `solvane` program as a whole process: every outcome of the invocation contract,
// with exact standard output and error bytes, exit status and the script file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "backend/detection.h"
#include "backend/update_script.h"
#include "tests/integration/backend_support.h"

namespace {

using backend_tests::directory_entries;
using backend_tests::exists;
using backend_tests::permission_bits;
using backend_tests::printing_detector;
using backend_tests::ProcessResult;
using backend_tests::read_file;
using backend_tests::run_program;
using backend_tests::Scratch;
using backend_tests::SolvaneTree;
using backend_tests::write_executable;
using backend_tests::write_file;

// Runs solvane as a child process and compares its output, exit status and written script with
// exact expectations. Most tests build a SolvaneTree whose detector prints chosen paths, start the
// program with a given working directory and environment, then inspect a Scratch directory.
// Expected standard output is either none_found, or listing() followed by closing; a failed write
// leaves closing out. header has to stay above none_found, which is built from it during
// initialization.
const std::string header = "Solvane\n====================\n\nDetecting package managers...\n\n";
const std::string none_found = header + "No supported package managers detected.\n";
const std::string closing = "\nUpdate script prepared successfully.\n";

// Gives the report without the closing line, so tests of failed writes can use it alone. For
// {"dnf"} the text ends in "  dnf\n", and closing then begins with the line feed that makes the
// blank line.
std::string listing(const std::vector<std::string>& names) {
    std::string text = header + "Detected package managers:\n";
    for (const auto& name : names) text += "  " + name + "\n";
    return text;
}

// Trusted fake managers in a scratch directory, for detectors to print.
class FakeManagers {
  public:
    // The files must really exist, and the last path component decides the name listed: bin/pacman
    // is shown as pacman.
    FakeManagers() {
        for (const char* name : {"pacman", "flatpak", "apt", "dnf", "snap"})
            write_executable(path(name));
    }
    std::string path(const std::string& name) const { return scratch_ / ("bin/" + name); }

  private:
    // Members are initialized before the constructor body runs, so path() can already be used
    // there.
    Scratch scratch_;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

TEST(Solvane, RealProgramWritesTheDefaultScriptFromAnEmptyDirectory) {
    Scratch work;
    // Expected names come from running the same detector script directly, so the test fits
    // whatever is installed on the machine.
    auto managers =
        backend::detect_with_script(fixtures::appdir() + "/scripts/detect-package-managers.sh");
    ASSERT_TRUE(managers.has_value()) << managers.error();
    // With no manager the program writes no script, and there would be nothing to compare.
    if (managers->empty()) GTEST_SKIP() << "no supported package manager on this machine";
    std::vector<std::string> names;
    for (const auto& manager : *managers) names.emplace_back(backend::manager_name(manager.kind));
    // An independent check: the expected names and the program's output both come from detection,
    // so a manager missed by both would otherwise go unnoticed.
    if (exists("/usr/bin/apt")) {
        EXPECT_NE(std::find(names.begin(), names.end(), "apt"), names.end());
    }

    ProcessResult result = run_program(fixtures::appdir() + "/usr/bin/solvane", work.path());
    EXPECT_EQ(result.out, listing(names) + closing);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    std::string script = work / "scripts/update-script-output.sh";
    EXPECT_EQ(read_file(script), backend::update_script_template);
    // The comparison above follows any change to the template; this fixed size does not, so
    // editing the template means updating the number here.
    EXPECT_EQ(read_file(script).size(), 1441u);
    EXPECT_EQ(permission_bits(script), 0600u);
    // Exact directory listings also show that no temporary file was left behind.
    EXPECT_EQ(directory_entries(work.path()), std::vector<std::string>{"scripts"});
    EXPECT_EQ(directory_entries(work / "scripts"),
              std::vector<std::string>{"update-script-output.sh"});
}

TEST(Solvane, EmptyOutputVariableMeansTheDefault) {
    FakeManagers fakes;
    SolvaneTree tree(printing_detector(fakes.path("dnf") + "\n"));
    // First the variable is absent, then it is set but empty. Each round has its own working
    // directory, so the script from the first cannot satisfy the second.
    for (const Environment& environment :
         {Environment{}, Environment{{"SOLVANE_SCRIPT_OUTPUT", ""}}}) {
        Scratch work;
        ProcessResult result = run_program(tree.program(), work.path(), environment);
        EXPECT_EQ(result.out, listing({"dnf"}) + closing);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(read_file(work / "scripts/update-script-output.sh"),
                  backend::update_script_template);
    }
}

// The graphical program's call: installation root as working directory, an absolute
// "update.sh" in a fresh temporary directory.
TEST(Solvane, ListsManagersInDetectorOrderAndWritesTheNamedFile) {
    FakeManagers fakes;
    // pacman before flatpak is not alphabetical order, so sorted output would fail the comparison.
    SolvaneTree tree(printing_detector(fakes.path("pacman") + "\n" + fakes.path("flatpak") + "\n"));
    Scratch output;
    std::string target = output / "update.sh";
    ProcessResult result =
        run_program(tree.program(), tree.root(), {{"SOLVANE_SCRIPT_OUTPUT", target}});
    // Written out in full instead of using header and listing(), so a mistake in those shared
    // pieces would show here.
    EXPECT_EQ(result.out,
              "Solvane\n====================\n\nDetecting package managers...\n\nDetected package "
              "managers:\n"
              "  pacman\n  flatpak\n\nUpdate script prepared successfully.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(target), backend::update_script_template);
    EXPECT_EQ(permission_bits(target), 0600u);
    EXPECT_EQ(directory_entries(output.path()), std::vector<std::string>{"update.sh"});
    // Nothing was written beside the detector.
    EXPECT_EQ(directory_entries(tree.root() + "/scripts"),
              std::vector<std::string>{"detect-package-managers.sh"});
}

TEST(Solvane, KeepsDuplicatesAndSkipsUnusableLines) {
    FakeManagers fakes;
    // Seven lines, of which four count: snap with a carriage return, apt with leading spaces, snap
    // again, and dnf without a final line feed. The progress text, apt-get, which is not a
    // supported name, and the lone invalid byte are passed over.
    std::string out = "checking...\n" + fakes.path("snap") + "\r\n/usr/bin/apt-get\n  " +
                      fakes.path("apt") + "\n" + fakes.path("snap") + "\n\xFF\n" +
                      fakes.path("dnf");
    SolvaneTree tree(printing_detector(out, 1));  // a failing detector still counts
    Scratch output;
    // The relative name s.sh is resolved against the working directory, so the script lands in
    // output.
    ProcessResult result =
        run_program(tree.program(), output.path(), {{"SOLVANE_SCRIPT_OUTPUT", "s.sh"}});
    EXPECT_EQ(result.out, listing({"snap", "apt", "snap", "dnf"}) + closing);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(output / "s.sh"), backend::update_script_template);
}

TEST(Solvane, NoManagerWritesNothingAndKeepsAnExistingFile) {
    SolvaneTree tree(printing_detector("nothing here\n/usr/bin/apt-get\n"));
    Scratch output;
    // The parent directory does not exist either, which makes a directory created too early
    // visible.
    std::string fresh = output / "fresh/update.sh";
    ProcessResult result =
        run_program(tree.program(), output.path(), {{"SOLVANE_SCRIPT_OUTPUT", fresh}});
    EXPECT_EQ(result.out, none_found);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(directory_entries(output.path()).empty());  // not even the directory

    std::string existing = output / "existing.sh";
    // Mode 0640 differs from the 0600 of a newly written script, so a replacement would show in
    // the permission bits as well.
    write_file(existing, "previous script\n", 0640);
    struct stat before;
    ASSERT_EQ(::stat(existing.c_str(), &before), 0);
    result = run_program(tree.program(), output.path(), {{"SOLVANE_SCRIPT_OUTPUT", existing}});
    EXPECT_EQ(result.out, none_found);
    EXPECT_EQ(result.exit_status, 0);
    struct stat after;
    ASSERT_EQ(::stat(existing.c_str(), &after), 0);
    EXPECT_EQ(read_file(existing), "previous script\n");
    // The same inode number means the file was left alone, not replaced by a copy with equal
    // contents.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(permission_bits(existing), 0640u);
}

TEST(Solvane, MissingDetectorMeansNoManager) {
    SolvaneTree tree("");
    // Takes away the detector the tree was built with; the program then has no script to run, and
    // reports this like an empty result instead of an error.
    std::filesystem::remove(tree.detector());
    Scratch output;
    ProcessResult result = run_program(tree.program(), output.path());
    EXPECT_EQ(result.out, none_found);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    // No output variable is set, so this also shows that the default scripts directory is not
    // created.
    EXPECT_TRUE(directory_entries(output.path()).empty());
}

TEST(Solvane, DetectorGetsOnlyPathAndLcAllWhateverSolvaneGot) {
    Scratch record;
    // The detector dumps the environment bash received when it was started, before bash adds
    // variables of its own such as PWD. The entries are separated by NUL bytes, which tr turns
    // into line feeds.
    SolvaneTree tree("#!/bin/bash\ntr '\\0' '\\n' < /proc/$$/environ > '" + (record / "environ") +
                     "'\n");
    Scratch output;
    ProcessResult result = run_program(tree.program(), output.path(),
                                       {{"HOME", "/root"},
                                        {"USER", "someone"},
                                        {"DISPLAY", ":0"},
                                        {"PATH", "/nonexistent"},
                                        {"SOLVANE_SCRIPT_OUTPUT", "x.sh"}});
    // The detector's output goes into the record file, so the program reads nothing from it and
    // finds no manager.
    EXPECT_EQ(result.out, none_found);
    // The comparison also fixes the order of the two entries, and shows that the PATH of
    // /nonexistent given to solvane was replaced.
    EXPECT_EQ(read_file(record / "environ"),
              "LC_ALL=C\nPATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n");
}

TEST(Solvane, RelativePathCreatesDirectoriesUnderTheWorkingDirectory) {
    FakeManagers fakes;
    SolvaneTree tree(printing_detector(fakes.path("apt") + "\n"));
    Scratch work;
    ProcessResult result =
        run_program(tree.program(), work.path(), {{"SOLVANE_SCRIPT_OUTPUT", "a/b/c/script.sh"}});
    EXPECT_EQ(result.out, listing({"apt"}) + closing);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(work / "a/b/c/script.sh"), backend::update_script_template);

    // A name without a directory part has no parent to create and goes straight into the working
    // directory.
    result = run_program(tree.program(), work.path(), {{"SOLVANE_SCRIPT_OUTPUT", "bare.sh"}});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(work / "bare.sh"), backend::update_script_template);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(directory_entries(work.path()), (std::vector<std::string>{"a", "bare.sh"}));
}

TEST(Solvane, ReplacesAnExistingReadOnlyFileInOneStep) {
    FakeManagers fakes;
    SolvaneTree tree(printing_detector(fakes.path("apt") + "\n"));
    Scratch output;
    std::string target = output / "update.sh";
    // A user other than root cannot open a 0444 file for writing, so success depends on replacing
    // the directory entry, for which only the directory must be writable.
    write_file(target, "old", 0444);
    struct stat before;
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    ProcessResult result =
        run_program(tree.program(), output.path(), {{"SOLVANE_SCRIPT_OUTPUT", target}});
    EXPECT_EQ(result.out, listing({"apt"}) + closing);
    EXPECT_EQ(result.exit_status, 0);
    struct stat after;
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // A different inode shows that a new file took over the name; rewriting the old one in place
    // would have kept its number.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(read_file(target), backend::update_script_template);
    // The new file has its own mode; the old 0444 is not carried over.
    EXPECT_EQ(permission_bits(target), 0600u);
    EXPECT_EQ(directory_entries(output.path()), std::vector<std::string>{"update.sh"});
}

TEST(Solvane, WriteFailurePrintsTheReportWithoutTheClosingLine) {
    FakeManagers fakes;
    SolvaneTree tree(printing_detector(fakes.path("pacman") + "\n" + fakes.path("flatpak") + "\n"));
    Scratch output;
    std::string target = output / "update.sh";
    // A file cannot take the place of a directory, so the write fails with error 21 even for root.
    std::filesystem::create_directories(target + "/inside");
    ProcessResult result =
        run_program(tree.program(), output.path(), {{"SOLVANE_SCRIPT_OUTPUT", target}});
    // Detection succeeded, so the managers are still reported; only the closing line is missing.
    EXPECT_EQ(result.out, listing({"pacman", "flatpak"}));
    EXPECT_EQ(result.err, "ERROR: could not write " + target + ": Is a directory (os error 21)\n");
    EXPECT_EQ(result.exit_status, 1);
    // The failed attempt must leave neither a temporary file beside the target nor a change inside
    // it.
    EXPECT_EQ(directory_entries(output.path()), std::vector<std::string>{"update.sh"});
    EXPECT_EQ(directory_entries(target), std::vector<std::string>{"inside"});
}

TEST(Solvane, ErrorLineFollowsTheReportOnASharedStream) {
    FakeManagers fakes;
    SolvaneTree tree(printing_detector(fakes.path("apt") + "\n"));
    Scratch output;
    // A regular file stands where the output path needs a directory, so blocker/x.sh cannot be
    // created.
    write_file(output / "blocker", "a file, not a directory", 0644);
    // bash joins the two streams; the report must be flushed before the error line.
    platform::Command command("/usr/bin/bash");
    // The first argument after the -c text becomes $0, here the program's path. exec replaces bash
    // with the program, so the collected wait status is the program's own.
    command.arg("-c").arg("exec \"$0\" 2>&1").arg(tree.program());
    command.clear_environment = true;
    command.env("SOLVANE_SCRIPT_OUTPUT", "blocker/x.sh");
    command.working_directory = output.path();
    command.stdin_mode = platform::Stdio::Null;
    auto collected = platform::run_collect(std::move(command));
    ASSERT_TRUE(collected.has_value()) << collected.error();
    EXPECT_EQ(WEXITSTATUS(collected->wait_status), 1);
    // The report is literal text inside a pattern, so its special characters get a backslash
    // first: "managers..." becomes "managers\.\.\.". Error 17 (file exists) and error 20 (not a
    // directory) are both accepted, since either can result depending on which call meets the
    // blocker.
    std::regex expected(
        std::regex_replace(listing({"apt"}), std::regex("[.*+?()\\[\\]|^$\\\\]"), "\\$&") +
        "ERROR: could not write blocker/x\\.sh: [^\\n]+ \\(os error (17|20)\\)\n");
    EXPECT_TRUE(std::regex_match(collected->standard_output, expected))
        << collected->standard_output;
    EXPECT_EQ(read_file(output / "blocker"), "a file, not a directory");
}

// Root ignores permission bits: the read-only directory case runs as an unprivileged user.
TEST(Solvane, UnwritableDirectoryKeepsThePreviousFile) {
    FakeManagers fakes;
    SolvaneTree tree(printing_detector(fakes.path("apt") + "\n"));
    Scratch output;
    std::string target = output / "update.sh";
    write_file(target, "previous", 0644);
    ::chmod(output.path().c_str(), 0555);
    // Stays empty for an ordinary user. Root is switched to user 65534 without extra groups, for
    // whom mode 0555 really forbids creating files.
    std::vector<std::string> prefix;
    if (backend_tests::have_root())
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    // The run has to happen between the two chmod calls: the first makes the directory unwritable,
    // the second restores write permission so that its entries can be deleted again.
    ProcessResult result =
        run_program(tree.program(), output.path(), {{"SOLVANE_SCRIPT_OUTPUT", target}}, prefix);
    ::chmod(output.path().c_str(), 0755);
    EXPECT_EQ(result.out, listing({"apt"}));
    // The path at the end is that of a temporary file beside the target, with a random suffix of
    // six characters. Creating it is what fails, so the target itself is never touched.
    std::regex expected("ERROR: could not write " + target +
                        ": Permission denied \\(os error 13\\) at path \"" + output.path() +
                        "/\\.update-script-[A-Za-z0-9]{6}\"\n");
    EXPECT_TRUE(std::regex_match(result.err, expected)) << result.err;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(read_file(target), "previous");
    EXPECT_EQ(directory_entries(output.path()), std::vector<std::string>{"update.sh"});
}

TEST(Solvane, OutputPathIsUsedByteForByte) {
    FakeManagers fakes;
    SolvaneTree tree(printing_detector(fakes.path("apt") + "\n"));
    Scratch output;
    // Not UTF-8: the file gets the raw name.
    ProcessResult result =
        run_program(tree.program(), output.path(), {{"SOLVANE_SCRIPT_OUTPUT", "caf\xE9.sh"}});
    // In UTF-8, E9 opens a three-byte sequence that the following dot cannot continue, so the name
    // is invalid as text but still a legal file name.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(directory_entries(output.path()), std::vector<std::string>{"caf\xE9.sh"});
    // In an error text the invalid byte shows as U+FFFD.
    std::filesystem::create_directories(output / "d\xFF");
    // The target is now an existing directory, which forces an error message containing the
    // invalid byte.
    result = run_program(tree.program(), output.path(), {{"SOLVANE_SCRIPT_OUTPUT", "d\xFF"}});
    EXPECT_EQ(result.exit_status, 1);
    // EF BF BD is the UTF-8 encoding of U+FFFD; the single byte FF turns into one such character.
    EXPECT_EQ(result.err, "ERROR: could not write d\xEF\xBF\xBD: Is a directory (os error 21)\n");
}

// Whatever the output path holds, the error is one line of UTF-8: a line feed in the path shows as
// "\n", and an invalid byte as U+FFFD, in both places the path appears.
TEST(Solvane, ErrorLineStaysOneLineOfUtf8) {
    FakeManagers fakes;
    SolvaneTree tree(printing_detector(fakes.path("apt") + "\n"));
    Scratch output;
    std::string directory = output / "a\nb\xFF";
    // Placeholder
    std::filesystem::create_directories(directory);
    ::chmod(directory.c_str(), 0555);
    std::vector<std::string> prefix;
    if (backend_tests::have_root())
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    ProcessResult result = run_program(tree.program(), output.path(),
                                       {{"SOLVANE_SCRIPT_OUTPUT", directory + "/x.sh"}}, prefix);
    ::chmod(directory.c_str(), 0755);
    EXPECT_EQ(result.exit_status, 1);
    // Four backslashes in the source are two in the pattern, which match one in the output: the
    // line feed is expected as a backslash followed by the letter n.
    std::string shown = output.path() + "/a\\\\nb\xEF\xBF\xBD";
    std::regex expected("ERROR: could not write " + shown +
                        "/x\\.sh: Permission denied \\(os error 13\\) at path \"" + shown +
                        "/\\.update-script-[A-Za-z0-9]{6}\"\n");
    EXPECT_TRUE(std::regex_match(result.err, expected)) << result.err;
}

TEST(Solvane, FindsTheDetectorBesideItselfNotInTheWorkingDirectory) {
    FakeManagers fakes;
    SolvaneTree tree(printing_detector(fakes.path("snap") + "\n"));
    // A decoy detector relative to the working directory must not be used.
    Scratch work;
    write_file(work / "scripts/detect-package-managers.sh",
               printing_detector(fakes.path("dnf") + "\n"));
    // Creates the directory x/y. The installed program sits in usr/bin, two levels below the
    // directory that holds scripts, and x/y lies equally deep below the decoy. A lookup of
    // ../../scripts from the working directory would therefore find the decoy and list dnf.
    write_file(work / "x/y/placeholder", "");
    ProcessResult result =
        run_program(tree.program(), work / "x/y", {{"SOLVANE_SCRIPT_OUTPUT", "out.sh"}});
    EXPECT_EQ(result.out, listing({"snap"}) + closing);
    EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
