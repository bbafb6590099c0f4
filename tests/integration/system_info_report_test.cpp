// The system report over fixture files and a fixture detector, and the SystemInfo operation as the
// window runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gui/operations/system_info.h"
#include "tests/integration/backend_support.h"
#include "tests/integration/operations_support.h"

namespace {

using backend_tests::Scratch;
using backend_tests::write_executable;
using backend_tests::write_file;

// The value of row `label` of `report`, or "<no row>".
std::string row(const std::string& report, std::string_view label) {
    // The first matching row wins. The value is returned as a string of its own, so callers may
    // pass a temporary report.
    for (const auto& entry : operations::system_info_rows(report))
        if (entry.label == label) return std::string(entry.value);
    // This marker keeps a missing row apart from a row whose value is empty.
    return "<no row>";
}

// Sources inside a scratch directory; each test fills in what it needs. Nothing exists at first.
class Sources {
  public:
    Sources() {
        sources_.os_release = scratch_ / "os-release";
        sources_.kernel_release = scratch_ / "osrelease";
        sources_.detector = scratch_ / "detect.sh";
        sources_.update_script = scratch_ / "data/solvane/update-script-output.sh";
    }
    operations::SystemInfoSources& get() { return sources_; }
    // Builds the report anew on each call, so a test has to write its fixture files first.
    std::string report() const { return operations::system_info_report(sources_); }
    std::string path(const std::string& name) const { return scratch_ / name; }

    // Trusted stand-ins for package managers, and a detector printing their paths in `order`.
    void detect(const std::vector<std::string>& order) {
        std::string lines;
        for (const auto& name : order) {
            // A repeated name reuses the same file but adds another line: snap, pacman, flatpak,
            // pacman makes three executables and four printed paths.
            std::string manager = scratch_ / ("managers/" + name);
            write_executable(manager);
            lines += manager + "\n";
        }
        write_file(sources_.detector, backend_tests::printing_detector(lines));
    }

  private:
    Scratch scratch_;
    operations::SystemInfoSources sources_;
};

TEST(SystemInfoReport, FiveLinesInOrderWithoutFinalLineFeed) {
    Sources sources;
    // Both keys are present to show that the report takes PRETTY_NAME and not NAME.
    write_file(sources.get().os_release,
               "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    write_file(sources.get().kernel_release, "6.1.0-13-amd64\n");
    sources.detect({"pacman", "flatpak"});
    write_file(sources.get().update_script, "#!/bin/bash\n");
    // Comparing the whole text fixes the order of the lines, the separators and the missing line
    // feed at the end, which checks of single rows would not notice.
    EXPECT_EQ(sources.report(),
              "Distribution: Debian GNU/Linux 12 (bookworm)\nArchitecture: x86_64\nKernel: "
              "6.1.0-13-amd64\n"
              "Package Managers: pacman, flatpak\nUpdate Script: Generated");
}

TEST(SystemInfoReport, EveryMissingSourceHasItsFallback) {
    Sources sources;
    // The architecture is not among the sources set up here, so it stays x86_64 while the other
    // four lines fall back.
    EXPECT_EQ(sources.report(),
              "Distribution: Unknown\nArchitecture: x86_64\nKernel: Unknown\n"
              "Package Managers: None detected\nUpdate Script: Not generated");
}

// name becomes part of the generated test name, so it must be unique in the list and hold only
// letters and digits. expected is the text after "Distribution: ".
struct DistributionCase {
    const char* name;
    std::string os_release;
    std::string expected;
};

class SystemInfoDistribution : public ::testing::TestWithParam<DistributionCase> {};

TEST_P(SystemInfoDistribution, TakesTheFirstPrettyNameLine) {
    Sources sources;
    write_file(sources.get().os_release, GetParam().os_release);
    std::string report = sources.report();
    // Cuts out the first line whole, without going through the row split, so an empty value is
    // checked as "Distribution: " with its trailing space.
    EXPECT_EQ(report.substr(0, report.find('\n')), "Distribution: " + GetParam().expected);
}

// A line counts only if it starts with exactly PRETTY_NAME=, so indentation, lower case or a space
// before the equals sign rule it out. Double quotes are then stripped from both ends, however many
// there are: ""A "quoted" name"" becomes A "quoted" name. In "Say \"hi\"" the last two quotes both
// go, which leaves the final backslash standing. A value that ends up empty was still found, so it
// does not become Unknown.
INSTANTIATE_TEST_SUITE_P(
    OsRelease, SystemInfoDistribution,
    ::testing::Values(
        DistributionCase{"DoubleQuoted", "ID=debian\nPRETTY_NAME=\"Debian GNU/Linux 12\"\n",
                         "Debian GNU/Linux 12"},
        DistributionCase{"SingleQuotesStay", "PRETTY_NAME='Arch Linux'\n", "'Arch Linux'"},
        DistributionCase{"Unquoted", "PRETTY_NAME=Fedora Linux 39\n", "Fedora Linux 39"},
        DistributionCase{"EveryOuterDoubleQuoteGoesInnerOnesStay",
                         "PRETTY_NAME=\"\"A \"quoted\" name\"\"\n", "A \"quoted\" name"},
        DistributionCase{"EscapesAreNotInterpreted", "PRETTY_NAME=\"Say \\\"hi\\\"\"\n",
                         "Say \\\"hi\\"},
        DistributionCase{"EmptyValueIsNotUnknown", "PRETTY_NAME=\nNAME=x\n", ""},
        DistributionCase{"OnlyQuotesGiveEmpty", "PRETTY_NAME=\"\"\n", ""},
        DistributionCase{"FirstOfTwoWins", "PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"\n",
                         "First"},
        DistributionCase{"IndentedLineIsIgnored",
                         "  PRETTY_NAME=\"Indented\"\nPRETTY_NAME=\"Real\"\n", "Real"},
        DistributionCase{"OnlyIndentedLineMeansUnknown", "\tPRETTY_NAME=\"Indented\"\n", "Unknown"},
        DistributionCase{"KeyIsCaseSensitive", "pretty_name=\"lower\"\n", "Unknown"},
        DistributionCase{"KeyMustBeWhole", "PRETTY_NAME_EXTRA=\"x\"\nPRETTY_NAME =\"y\"\n",
                         "Unknown"},
        DistributionCase{"CarriageReturnBeforeLineFeedIsDropped",
                         "PRETTY_NAME=\"Windows Lines\"\r\nX=1\r\n", "Windows Lines"},
        DistributionCase{"LastLineWithoutLineFeed", "NAME=x\nPRETTY_NAME=\"No Newline\"",
                         "No Newline"},
        DistributionCase{"EmptyFile", "", "Unknown"}),
    [](const auto& generated) { return std::string(generated.param.name); });

TEST(SystemInfoReport, DistributionWithColonsSurvivesTheRowSplit) {
    Sources sources;
    // The value itself contains a colon and a space, like the separator after the label, so the
    // row must be split at the first one only.
    write_file(sources.get().os_release, "PRETTY_NAME=\"Acme OS: Edition 2:1\"\n");
    EXPECT_EQ(row(sources.report(), "Distribution"), "Acme OS: Edition 2:1");
}

TEST(SystemInfoReport, KernelReleaseIsTrimmed) {
    Sources sources;
    // Has white space on both sides, including a tab in front and a blank line at the end; all of
    // it must go.
    write_file(sources.get().kernel_release, " \t6.8.0-arch1-1 \n\n");
    EXPECT_EQ(row(sources.report(), "Kernel"), "6.8.0-arch1-1");
}

TEST(SystemInfoReport, ManagersKeepDetectionOrderAndRepeats) {
    Sources sources;
    sources.detect({"snap", "pacman", "flatpak", "pacman"});
    EXPECT_EQ(row(sources.report(), "Package Managers"), "snap, pacman, flatpak, pacman");
}

TEST(SystemInfoReport, DetectorThatFindsNothingGivesNoneDetected) {
    Sources sources;
    // The first line is not a path to a manager. The second has a supported name, but no such file
    // exists, so the name alone is not enough.
    write_file(sources.get().detector,
               backend_tests::printing_detector("not a manager\n/nonexistent/apt\n"));
    EXPECT_EQ(row(sources.report(), "Package Managers"), "None detected");
}

// make puts something, or nothing, at the script path; the lambdas below capture nothing and so
// convert to this plain function pointer.
struct ScriptCase {
    const char* name;
    void (*make)(const std::string& script, const std::string& scratch);
    const char* expected;
};

class SystemInfoScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SystemInfoScript, AnythingWhoseStatusCanBeReadCounts) {
    Sources sources;
    // The parent directories must exist beforehand, because create_directory and create_symlink do
    // not create them.
    std::filesystem::create_directories(sources.path("data/solvane"));
    // The empty name gives the scratch directory as a prefix, to which the link cases append their
    // file names.
    GetParam().make(sources.get().update_script, sources.path(""));
    EXPECT_EQ(row(sources.report(), "Update Script"), GetParam().expected);
}

// The status is read through links, so a link counts only if its target exists. The kind of file
// does not matter, which is why a directory also gives Generated.
INSTANTIATE_TEST_SUITE_P(
    ScriptFile, SystemInfoScript,
    ::testing::Values(
        ScriptCase{"RegularFile",
                   [](const std::string& s, const std::string&) { write_file(s, "x"); },
                   "Generated"},
        ScriptCase{
            "Directory",
            [](const std::string& s, const std::string&) { std::filesystem::create_directory(s); },
            "Generated"},
        ScriptCase{"LinkToFile",
                   [](const std::string& s, const std::string& scratch) {
                       write_file(scratch + "target", "x");
                       std::filesystem::create_symlink(scratch + "target", s);
                   },
                   "Generated"},
        ScriptCase{"DanglingLink",
                   [](const std::string& s, const std::string& scratch) {
                       // The target is never created: the link itself exists, but following it
                       // fails.
                       std::filesystem::create_symlink(scratch + "missing", s);
                   },
                   "Not generated"},
        ScriptCase{"Missing", [](const std::string&, const std::string&) {}, "Not generated"}),
    [](const auto& generated) { return std::string(generated.param.name); });

// The operation as the window runs it: the detector beside the executable, the script in the
// user's data directory, the running system's kernel release, no output, always a success.
TEST(SystemInfoOperation, ReportsTheRunningSystemFromTheExecutablesTree) {
    operations_support::AppTree tree(false);
    Scratch data;
    std::string manager = data / "managers/apt";
    write_executable(manager);
    write_file(tree.root() + "/scripts/detect-package-managers.sh",
               backend_tests::printing_detector(manager + "\n"));
    std::string kernel = backend_tests::read_file("/proc/sys/kernel/osrelease");
    // The file ends in a line feed that the report trims. If only blanks were found, npos + 1
    // would wrap to 0 and the whole text would be erased.
    kernel.erase(kernel.find_last_not_of(" \n") + 1);

    // false has to come first, because the script written in the second round stays in the data
    // directory.
    for (bool generated : {false, true}) {
        if (generated) write_file(data / "solvane/update-script-output.sh", "#!/bin/bash\n");
        // XDG_DATA_HOME points the operation at the scratch directory, so a script in the real
        // user's data directory cannot affect the result. The number 5 selects the operation and
        // comes back in the Finished event.
        auto run = operations_support::run_operation(tree, 5, {{"XDG_DATA_HOME", data.path()}});
        const auto& finished = run.finished();
        EXPECT_TRUE(finished.success);
        EXPECT_EQ(finished.operation, 5);
        EXPECT_EQ(run.events.size(), 1u) << "no Output, only Finished";
        auto rows = operations::system_info_rows(finished.text);
        // An ASSERT, because the lines below index the rows and must not run if there are fewer.
        // Row 0, the distribution, depends on the machine and is left unchecked.
        ASSERT_EQ(rows.size(), 5u) << finished.text;
        EXPECT_EQ(rows[1].value, "x86_64");
        EXPECT_EQ(rows[2].value, kernel);
        EXPECT_EQ(rows[3].value, "apt");
        EXPECT_EQ(rows[4].value, generated ? "Generated" : "Not generated");
    }
}

}  // namespace
