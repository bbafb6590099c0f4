// Package-manager detection: the line filter against real files, and the detector run
// with fixture detector scripts.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "backend/detection.h"
#include "backend/trust.h"
#include "platform/paths.h"
#include "tests/integration/backend_support.h"

namespace {

using backend::DetectedManager;
using backend::ManagerKind;
using backend_tests::Scratch;
using backend_tests::write_executable;
using backend_tests::write_file;

// "kind path" per record, for readable comparisons.
std::vector<std::string> describe(const std::vector<DetectedManager>& managers) {
    std::vector<std::string> lines;
    for (const auto& manager : managers)
        lines.push_back(std::string(backend::manager_name(manager.kind)) + " " + manager.path);
    return lines;
}

std::string describe(const std::optional<DetectedManager>& manager) {
    // Turns a refused line into plain text, so that acceptance and rejection can be compared as
    // strings in one table.
    if (!manager) return "rejected";
    return std::string(backend::manager_name(manager->kind)) + " " + manager->path;
}

// A scratch tree with trusted fakes of all five managers in <scratch>/bin.
class Managers {
  public:
    Managers() {
        // These are the names the filter is expected to know; tests that need a wrong name or
        // wrong permissions add their own files beside them.
        for (const char* name : {"pacman", "flatpak", "apt", "dnf", "snap"})
            write_executable(bin(name));
    }
    std::string bin(const std::string& name) const { return scratch / ("bin/" + name); }
    Scratch scratch;
};

// Changes the working directory of the whole process for one scope. The destructor puts the old
// one back even when an assertion returns early, so later tests do not resolve relative paths in
// the wrong place.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::string& path) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(saved_); }

  private:
    std::filesystem::path saved_;
};

// Checks single lines without running a detector. The files made first each isolate one reason for
// acceptance or rejection, and the rows below then name them in different spellings.
TEST(FilterDetectorLine, Table) {
    Managers m;
    std::string pacman = m.bin("pacman");
    // A link named flatpak, in another directory, to an executable with another name.
    write_executable(m.scratch / "elsewhere/flatpak-real");
    // The .keep file serves only to have the links directory in place before symlink() is called
    // in it.
    write_file(m.scratch / "links/.keep", "", 0644);
    ::chmod((m.scratch / "links").c_str(), 0755);
    ASSERT_EQ(::symlink((m.scratch / "elsewhere/flatpak-real").c_str(),
                        (m.scratch / "links/flatpak").c_str()),
              0);
    // A link named apt to pacman: the kind comes from the printed name.
    ASSERT_EQ(::symlink(pacman.c_str(), (m.scratch / "links/apt").c_str()), 0);
    // Untrusted and unusable fakes.
    write_file(m.scratch / "bad/pacman", "#!/bin/sh\n", 0775);
    ::chmod((m.scratch / "bad").c_str(), 0755);
    // The name is a known one and the directory has mode 0755, so the missing execute bits are
    // what sets this file apart. bad/pacman above is executable but writable by its group.
    write_file(m.scratch / "plain/dnf", "#!/bin/sh\n", 0644);
    ::chmod((m.scratch / "plain").c_str(), 0755);
    // A dangling link: the name is right, but there is no file behind it.
    ASSERT_EQ(::symlink((m.scratch / "missing").c_str(), (m.scratch / "links/snap").c_str()), 0);
    // This file and the next are executables beside accepted ones, so only their names can get
    // them rejected: the match is case-sensitive and covers the whole name, not a prefix.
    write_executable(m.scratch / "bin/Pacman");
    write_executable(m.scratch / "bin/apt-get");
    // A directory with a manager's name, whose mode includes search permission: execute bits alone
    // must not make it count as a program.
    std::filesystem::create_directories(m.scratch / "dirs/pacman");
    ::chmod((m.scratch / "dirs").c_str(), 0755);

    // `expected` holds the kind and the resolved path, or "rejected". links/flatpak shows that the
    // two have different sources: the kind follows the link's name while the path is that of
    // flatpak-real. The row with the embedded NUL starts with a good apt path, so code that
    // stopped at the NUL would wrongly accept it.
    struct Case {
        std::string line;
        std::string expected;
    } cases[] = {
        {pacman, "pacman " + pacman},
        {"   " + pacman + "   ", "pacman " + pacman},
        {"\t" + pacman + "\r", "pacman " + pacman},
        {pacman + "\r", "pacman " + pacman},
        {"\xC2\xA0" + pacman + "\xE3\x80\x80", "pacman " + pacman},
        {m.scratch / "bin//pacman", "pacman " + pacman},
        {m.scratch / "bin/./pacman", "pacman " + pacman},
        {m.scratch / "bin/../bin/pacman", "pacman " + pacman},
        {m.scratch / "bin/pacman/", "rejected"},  // a file is not a directory
        {m.bin("flatpak"), "flatpak " + m.bin("flatpak")},
        {m.bin("apt"), "apt " + m.bin("apt")},
        {m.bin("dnf"), "dnf " + m.bin("dnf")},
        {m.bin("snap"), "snap " + m.bin("snap")},
        {m.scratch / "links/flatpak", "flatpak " + (m.scratch / "elsewhere/flatpak-real")},
        {m.scratch / "links/apt", "apt " + pacman},
        {m.scratch / "bin/Pacman", "rejected"},
        {m.scratch / "bin/apt-get", "rejected"},
        {m.scratch / "bin/pacman:", "rejected"},
        {"pacman:", "rejected"},
        {m.scratch / "bin/..", "rejected"},
        {"..", "rejected"},
        {"/", "rejected"},
        {".", "rejected"},
        {"", "rejected"},
        {"pacman", "rejected"},  // relative: the working directory has no pacman
        {m.scratch / "bad/pacman", "rejected"},
        {m.scratch / "plain/dnf", "rejected"},
        {m.scratch / "links/snap", "rejected"},
        {m.scratch / "dirs/pacman", "rejected"},
        {m.scratch / "missing/apt", "rejected"},
        {"/dev/null/apt", "rejected"},
        {std::string(m.bin("apt")) + std::string("\0", 1) + "/apt", "rejected"},
        {"Found " + m.bin("apt"), "rejected"},
        {m.bin("apt") + " --version", "rejected"},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the streamed
    // line tells which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(describe(backend::filter_detector_line(c.line)), c.expected)
            << "line: " << c.line;
}

TEST(FilterDetectorLine, RelativeLinesResolveAgainstTheWorkingDirectory) {
    Managers m;
    // Declared after `m`, hence destroyed before it: the process has left the scratch tree by the
    // time the tree's own destructor runs.
    WorkingDirectory cwd(m.scratch / "bin");
    // The same bare "pacman" is rejected in the table above, where the working directory holds no
    // such file. The reported path is absolute although the line was not.
    EXPECT_EQ(describe(backend::filter_detector_line("pacman")), "pacman " + m.bin("pacman"));
    EXPECT_EQ(describe(backend::filter_detector_line("./apt")), "apt " + m.bin("apt"));
    EXPECT_EQ(describe(backend::filter_detector_line("../bin/dnf")), "dnf " + m.bin("dnf"));
}

TEST(FilterDetectorLine, RealAptOnThisMachine) {
    if (!backend_tests::exists("/usr/bin/apt")) GTEST_SKIP() << "no /usr/bin/apt";
    std::string apt = platform::canonical_path("/usr/bin/apt").value();
    EXPECT_EQ(describe(backend::filter_detector_line("/usr/bin/apt")), "apt " + apt);
    // Both spellings must resolve to one file, which is the case where /bin is a link to /usr/bin.
    EXPECT_EQ(describe(backend::filter_detector_line("/bin/apt")), "apt " + apt);
    EXPECT_EQ(describe(backend::filter_detector_line("/usr/bin/apt-get")), "rejected");
}

TEST(DetectorPath, IsTwoLevelsAboveTheProgramNotNormalised) {
    std::string exe = platform::current_executable().value();
    std::string directory = *platform::parent_path(exe);
    // The ".." parts stay in the text. For a program /a/b/c/prog the expected path is
    // /a/b/c/../../scripts/detect-package-managers.sh, not /a/scripts/detect-package-managers.sh.
    EXPECT_EQ(backend::detector_path(), directory + "/../../scripts/detect-package-managers.sh");
}

// Runs scripts through detect_with_script, with the fake managers in one scratch tree and the
// script in another. GoogleTest builds a new fixture for each test, so no script or record file
// carries over.
class Detector : public ::testing::Test {
  protected:
    // Runs a detector script with the given body.
    platform::Result<std::vector<DetectedManager>> run(const std::string& body) {
        // Mode 0644 is enough because bash gets the script as an argument and reads it; the file
        // itself is never executed. Each call overwrites the script of the previous one.
        write_file(detector, body, 0644);
        return backend::detect_with_script(detector);
    }
    // Runs a detector that prints `output` verbatim and then exits with `status`.
    std::vector<std::string> printing(std::string_view output, int status = 0) {
        auto managers = run(backend_tests::printing_detector(output, status));
        // error() may only be called on a failed result. That holds here because the streamed part
        // is evaluated only when the expectation fails.
        EXPECT_TRUE(managers.has_value()) << managers.error();
        // After a failure the marker "error" makes the caller's comparison fail too, instead of
        // dereferencing a result without a value.
        return managers ? describe(*managers) : std::vector<std::string>{"error"};
    }
    Managers m;
    Scratch scripts;
    // Initialised from `scripts`, so it has to stay declared after it.
    std::string detector = scripts / "detect.sh";
};

TEST_F(Detector, KeepsOrderAndDuplicates) {
    // snap comes first and twice, so sorting the records or dropping repeated ones would each
    // change the result.
    std::string out =
        m.bin("snap") + "\n" + m.bin("pacman") + "\n" + m.bin("snap") + "\n" + m.bin("apt") + "\n";
    EXPECT_EQ(printing(out),
              (std::vector<std::string>{"snap " + m.bin("snap"), "pacman " + m.bin("pacman"),
                                        "snap " + m.bin("snap"), "apt " + m.bin("apt")}));
}

TEST_F(Detector, ValidLinesCountEvenWhenTheDetectorFails) {
    // The detector exits with status 1 after printing; its status must not discard the lines it
    // gave.
    EXPECT_EQ(printing(m.bin("dnf") + "\n" + m.bin("flatpak") + "\n", 1),
              (std::vector<std::string>{"dnf " + m.bin("dnf"), "flatpak " + m.bin("flatpak")}));
}

TEST_F(Detector, AcceptsCrLfAndAFinalLineWithoutNewline) {
    // Covers both line endings at once: two lines end in "\r\n", and the last ends with the output
    // itself.
    EXPECT_EQ(printing(m.bin("dnf") + "\r\n" + m.bin("apt") + "\r\n" + m.bin("snap")),
              (std::vector<std::string>{"dnf " + m.bin("dnf"), "apt " + m.bin("apt"),
                                        "snap " + m.bin("snap")}));
    // A lone carriage return does not split lines.
    EXPECT_EQ(printing(m.bin("dnf") + "\r" + m.bin("apt") + "\n"), std::vector<std::string>{});
}

TEST_F(Detector, InvalidUtf8SpoilsOnlyItsOwnLine) {
    // A directory whose name is not UTF-8, holding a good apt: after the lossy conversion the line
    // names a path that does not exist.
    std::string odd = m.scratch / "d\xFF";
    write_executable(odd + "/apt");
    // Given the raw bytes, the filter accepts this path. Its absence from the detector's result
    // below therefore comes from the conversion of the output, not from the file.
    EXPECT_EQ(describe(backend::filter_detector_line(odd + "/apt")), "apt " + odd + "/apt");
    // Four lines, of which the first three hold invalid bytes. The stray \xC3 after pacman becomes
    // part of that name and spoils it, but the newline after it still ends the line, so apt
    // survives.
    std::string out =
        "\xFF\xFE\n" + odd + "/apt\n" + m.bin("pacman") + "\xC3\n" + m.bin("apt") + "\n";
    EXPECT_EQ(printing(out), (std::vector<std::string>{"apt " + m.bin("apt")}));
}

TEST_F(Detector, IgnoresOtherText) {
    // A path inside other text, as after "found: ", is not searched for; the line as a whole must
    // be the path. The indented dnf line still counts because white space around a path is
    // trimmed. The bare "apt" is a relative path and names nothing in the working directory.
    std::string out = "Looking for package managers...\n\n# comment\nfound: " + m.bin("apt") +
                      "\n" + m.bin("apt") + "\napt\npacman: not found\n/usr/bin/apt-get\n  " +
                      m.bin("dnf") + "  \n" + "\xE2\x9C\x93 done\n";
    EXPECT_EQ(printing(out),
              (std::vector<std::string>{"apt " + m.bin("apt"), "dnf " + m.bin("dnf")}));
}

TEST_F(Detector, StandardErrorIsDiscarded) {
    // The apt path on standard error would pass the filter, so its absence proves that the stream
    // is not read as results. The 300000 bytes after it exceed a pipe's usual 64 KiB buffer: if
    // standard error were a pipe that nobody drained, the script would block before printing snap.
    auto managers = run("#!/bin/bash\necho " + m.bin("apt") +
                        " >&2\nhead -c 300000 /dev/zero | tr '\\0' x >&2\n"
                        "echo " +
                        m.bin("snap") + "\n");
    ASSERT_TRUE(managers.has_value()) << managers.error();
    EXPECT_EQ(describe(*managers), (std::vector<std::string>{"snap " + m.bin("snap")}));
}

TEST_F(Detector, LargeOutputIsReadInFull) {
    // 20000 lines of 26 bytes are 520000 bytes, about half the bound of 1048576 tested below. The
    // only valid line comes last, so a reader that stopped early would miss it.
    std::string body =
        "#!/bin/bash\nfor i in $(seq 1 20000); do echo 'some other text of a line'; done\necho " +
        m.bin("flatpak") + "\n";
    auto managers = run(body);
    ASSERT_TRUE(managers.has_value()) << managers.error();
    EXPECT_EQ(describe(*managers), (std::vector<std::string>{"flatpak " + m.bin("flatpak")}));
}

// A detector that never stops printing, on either stream, is stopped at the bound instead of
// filling memory; the text says so.
TEST_F(Detector, EndlessOutputIsStoppedWithAClearText) {
    // The script writes its process id here before the endless loop, so the test can look for the
    // process afterwards.
    std::string pid_file = scripts / "pid";
    // The second round prints to standard error only: that stream is bounded as well, even though
    // its text is discarded.
    for (const char* stream : {"", " >&2"}) {
        auto managers = run("#!/bin/bash\necho $$ > " + pid_file + "\nwhile :; do echo " +
                            m.bin("apt") + stream + "; done\n");
        ASSERT_FALSE(managers.has_value()) << stream;
        EXPECT_EQ(managers.error(),
                  "could not run package-manager detector: its output exceeded 1048576 bytes, so "
                  "it was stopped");
        pid_t detector_pid = std::stoi(backend_tests::read_file(pid_file));
        // Signal 0 delivers nothing and only tests whether the process exists. A killed child that
        // has not been waited for still exists in this sense, so the check also requires that the
        // detector was reaped.
        EXPECT_NE(::kill(detector_pid, 0), 0) << "the detector still runs";
    }
}

TEST_F(Detector, MissingDetectorGivesAnEmptyListWithoutError) {
    // The file is never written. A missing script means that no managers were found, not that
    // detection failed.
    auto managers = backend::detect_with_script(scripts / "no-such-detector.sh");
    ASSERT_TRUE(managers.has_value()) << managers.error();
    EXPECT_TRUE(managers->empty());
}

TEST_F(Detector, BrokenDetectorGivesAnEmptyList) {
    // Two ways to break: bash cannot parse the first script, and the second kills its own shell,
    // so it ends by a signal with no exit status. Neither prints a line, and neither may surface
    // as an error.
    auto managers = run("#!/bin/bash\nif then fi (\n");
    ASSERT_TRUE(managers.has_value()) << managers.error();
    EXPECT_TRUE(managers->empty());
    managers = run("#!/bin/bash\nkill -9 $$\n");
    ASSERT_TRUE(managers.has_value()) << managers.error();
    EXPECT_TRUE(managers->empty());
}

TEST_F(Detector, RunsUnderTrustedBashWithOnlyPathAndLcAll) {
    ::setenv("SOLVANE_DETECTION_MARKER", "leaked", 1);
    // Common prefix of the files in which the script records how it was started. They are read
    // back below; the script prints nothing, so the list of managers stays empty.
    std::string record = scripts / "record";
    // /proc/$$/environ shows the environment bash was started with, while env shows what bash
    // hands to its own children. Both are needed, since bash adds variables of its own. The tr
    // calls turn the NUL separators of the /proc files into newlines for comparison.
    std::string body =
        "#!/bin/bash\n"
        "tr '\\0' '\\n' < /proc/$$/environ > '" +
        record +
        ".environ'\n"
        "env > '" +
        record +
        ".env'\n"
        "readlink /proc/$$/exe > '" +
        record +
        ".exe'\n"
        "tr '\\0' '\\n' < /proc/$$/cmdline > '" +
        record +
        ".cmdline'\n"
        "readlink /proc/$$/fd/0 > '" +
        record +
        ".stdin'\n"
        "pwd > '" +
        record + ".pwd'\n";
    // The marker is unset right after the run, before an ASSERT can return early and leave it in
    // the environment of later tests.
    auto managers = run(body);
    ::unsetenv("SOLVANE_DETECTION_MARKER");
    ASSERT_TRUE(managers.has_value()) << managers.error();
    EXPECT_TRUE(managers->empty());

    // What bash was given, exactly (sorted by name).
    EXPECT_EQ(backend_tests::read_file(record + ".environ"),
              "LC_ALL=C\nPATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n");
    // What bash passes on: only its own additions besides the two.
    std::string env = backend_tests::read_file(record + ".env");
    for (std::string_view line :
         {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n", "LC_ALL=C\n"})
        EXPECT_NE(env.find(line), std::string::npos) << line;
    // The marker was certainly set in the parent, so it shows that the environment is not
    // inherited even where HOME or DISPLAY happen to be unset.
    for (std::string_view name :
         {"SOLVANE_DETECTION_MARKER", "HOME=", "USER=", "DISPLAY=", "TMPDIR="})
        EXPECT_EQ(env.find(name), std::string::npos) << name << " in\n" << env;
    // The kernel reports the executable's resolved path, so this holds only if the trusted path
    // has no symbolic links left in it.
    EXPECT_EQ(backend_tests::read_file(record + ".exe"),
              backend::trusted_system_program("bash").value() + "\n");
    // Exactly two arguments, bash and the script: an added option would show up as a line of its
    // own.
    EXPECT_EQ(backend_tests::read_file(record + ".cmdline"),
              backend::trusted_system_program("bash").value() + "\n" + detector + "\n");
    EXPECT_EQ(backend_tests::read_file(record + ".stdin"), "/dev/null\n");
    // The detector inherits the caller's working directory, the one against which the filter
    // resolves relative lines.
    EXPECT_EQ(backend_tests::read_file(record + ".pwd"),
              std::filesystem::current_path().string() + "\n");
}

TEST_F(Detector, PathIsPassedUnchanged) {
    // The detector path is handed to bash as it is, not canonicalised.
    std::string record = scripts / "argument";
    // $0 is the script path as bash received it. printf adds no newline, so the record can be
    // compared byte for byte.
    write_file(detector, "#!/bin/bash\nprintf '%s' \"$0\" > '" + record + "'\n", 0644);
    // Leaves the script's directory and comes back by its own name: another spelling of the same
    // file, which any clean-up of the path would shorten.
    std::string indirect = scripts / "../" +
                           std::filesystem::path(scripts.path()).filename().string() +
                           "/./detect.sh";
    auto managers = backend::detect_with_script(indirect);
    ASSERT_TRUE(managers.has_value()) << managers.error();
    EXPECT_EQ(backend_tests::read_file(record), indirect);
}

TEST(RealDetector, FindsAptOnDebian) {
    if (!backend_tests::exists("/usr/bin/apt")) GTEST_SKIP() << "no /usr/bin/apt";
    // Runs the script from the application directory instead of a fixture, against the programs
    // installed on this machine.
    auto managers =
        backend::detect_with_script(fixtures::appdir() + "/scripts/detect-package-managers.sh");
    ASSERT_TRUE(managers.has_value()) << managers.error();
    std::string apt = platform::canonical_path("/usr/bin/apt").value();
    // Other managers may be installed too, so only apt is counted. Duplicates are kept by the
    // detector, so a count of 1 also shows that the script does not print apt twice, for example
    // once for each directory in PATH that leads to it.
    EXPECT_EQ(std::count_if(managers->begin(), managers->end(),
                            [&](const DetectedManager& d) {
                                return d.kind == ManagerKind::Apt && d.path == apt;
                            }),
              1);
}

}  // namespace
