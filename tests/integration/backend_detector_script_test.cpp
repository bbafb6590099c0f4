// The shipped detector, scripts/detect-package-managers.sh, under its contract: bash with only
// PATH and LC_ALL, absolute paths of the supported managers on standard output, each at most once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "backend/detection.h"
#include "backend/update_script.h"
#include "tests/integration/backend_support.h"

namespace {

using backend_tests::run_program;
using backend_tests::Scratch;
using backend_tests::write_executable;
using backend_tests::write_file;

// Names the script in the source tree rather than the copy in the app directory. The tests below
// run this one, and the byte comparison in the first test carries their results over to the copy.
std::string shipped_detector() {
    return fixtures::source_dir() + "/scripts/detect-package-managers.sh";
}

// The script is handed to bash as an argument, so its own execute bit plays no part. run_program
// clears the inherited environment before adding the two pairs, so the developer's own PATH cannot
// leak into a result.
backend_tests::ProcessResult run_detector(const std::string& detector, const std::string& path) {
    return run_program("/usr/bin/bash", "/", {{"PATH", path}, {"LC_ALL", "C"}}, {}, {detector});
}

TEST(DetectorScript, IsCopiedIntoTheAppDir) {
    EXPECT_EQ(backend_tests::read_file(fixtures::appdir() + "/scripts/detect-package-managers.sh"),
              backend_tests::read_file(shipped_detector()));
}

TEST(DetectorScript, PassesBashNoexecAndShellcheck) {
    // With -n bash parses the script without running it, so this result does not depend on what is
    // installed. It is recorded before the skip below can end the test.
    auto syntax = run_program("/usr/bin/bash", "/", {}, {}, {"-n", shipped_detector()});
    EXPECT_EQ(syntax.exit_status, 0) << syntax.err;
    // A missing shellcheck skips the lint on a developer's machine but fails in CI, so the lint
    // cannot silently drop out there.
    if (!backend_tests::exists("/usr/bin/shellcheck")) {
        if (backend_tests::in_ci()) FAIL() << "shellcheck is missing";
        GTEST_SKIP() << "no shellcheck";
    }
    auto lint = run_program("/usr/bin/shellcheck", "/", {}, {}, {shipped_detector()});
    EXPECT_EQ(lint.exit_status, 0) << lint.out << lint.err;
}

TEST(DetectorScript, PrintsTheFirstHitOfEachManagerInPathOrder) {
    Scratch s;
    // apt sits in both one and two, and the earlier PATH entry must win: one/apt is printed and
    // two/apt is not. dnf and snap exist only in two, so they are still found there.
    write_executable(s / "one/apt");
    write_executable(s / "two/apt");
    write_executable(s / "two/dnf");
    write_executable(s / "two/snap");
    write_file(s / "three/pacman", "#!/bin/sh\n", 0644);       // not executable: skipped
    std::filesystem::create_directories(s / "three/flatpak");  // a directory: skipped
    write_executable(s / "four/pacman");
    // The flatpak hit is a link to a file with another name. The expected output holds the link's
    // path, four/flatpak, so the detector must not resolve it.
    write_executable(s / "real/flatpak-binary");
    write_file(s / "four/.keep", "", 0644);
    ASSERT_EQ(::symlink((s / "real/flatpak-binary").c_str(), (s / "four/flatpak").c_str()), 0);
    // Near misses: names must match exactly and with case, so neither of these may add a line.
    write_executable(s / "five/Apt");
    write_executable(s / "five/apt-get");

    // Mixes in awkward PATH entries: a relative one, an empty one in the middle, one with trailing
    // slashes and an empty one at the end. None may yield a line of its own, and two// must still
    // give two/dnf with a single slash.
    std::string path = "relative:" + (s / "one") + "::" + (s / "two") + "//:" + (s / "three") +
                       ":" + (s / "four") + ":" + (s / "five") + ":";
    auto result = run_detector(shipped_detector(), path);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    // Order: pacman, flatpak, apt, dnf, snap.
    EXPECT_EQ(result.out, (s / "four/pacman") + "\n" + (s / "four/flatpak") + "\n" +
                              (s / "one/apt") + "\n" + (s / "two/dnf") + "\n" + (s / "two/snap") +
                              "\n");
    // Every line passes the backend's filter.
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(backend::filter_detector_line(line).has_value()) << line;
}

TEST(DetectorScript, NothingFoundPrintsNothing) {
    Scratch s;
    auto result = run_detector(shipped_detector(), s.path());
    EXPECT_EQ(result.exit_status, 0);
    // Only /snap/bin and /var/lib/snapd/snap/bin are searched besides PATH.
    std::string expected;
    // Works out what the extra directories would contribute on this machine, so that a real snap
    // installation leads to a skip and not to a false failure.
    for (const char* dir : {"/snap/bin", "/var/lib/snapd/snap/bin"}) {
        for (const char* name : {"pacman", "flatpak", "apt", "dnf", "snap"}) {
            std::string candidate = std::string(dir) + "/" + name;
            if (backend_tests::exists(candidate) && ::access(candidate.c_str(), X_OK) == 0)
                expected += candidate + "\n";
        }
    }
    if (!expected.empty()) GTEST_SKIP() << "this machine has snap directories";
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

TEST(DetectorScript, OnThisMachineUnderTheFixedPathFindsApt) {
    if (!backend_tests::exists("/usr/bin/apt")) GTEST_SKIP() << "no /usr/bin/apt";
    auto result = run_detector(shipped_detector(),
                               "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
    EXPECT_EQ(result.exit_status, 0);
    // The newline in the searched text makes the match end with the name, so a line for apt-get
    // would not count.
    EXPECT_NE(result.out.find("/usr/bin/apt\n"), std::string::npos) << result.out;
    // "/bin/apt" starts four characters into "/usr/bin/apt", so the two positions agree when the
    // first match of the shorter text is the tail of the longer one.
    EXPECT_EQ(result.out.find("/bin/apt\n"), result.out.find("/usr/bin/apt\n") + 4)
        << "apt printed twice";
}

TEST(CurrentUpdateScript, IsTheTemplateWhenAManagerIsDetected) {
    if (!backend_tests::exists(backend::detector_path()))
        GTEST_SKIP() << "no detector at " << backend::detector_path();
    auto script = backend::current_update_script();
    // Either outcome is valid; the machine running the test decides which branch is checked.
    if (backend::detect_package_managers().empty()) {
        // ASSERT ends the test here if a script came back, so error() is not read from a result
        // that holds a value.
        ASSERT_FALSE(script.has_value());
        EXPECT_EQ(script.error(), "no supported package managers were detected");
    } else {
        ASSERT_TRUE(script.has_value()) << script.error();
        EXPECT_EQ(*script, backend::update_script_template);
    }
}

}  // namespace
