// Detection when the system's bash is missing, untrusted or cannot be started:
// /usr/bin is changed through an overlay inside the test's own mount namespace.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backend/detection.h"
#include "backend/trust.h"
#include "backend/update_script.h"
#include "platform/paths.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/sandbox.h"
#include "tests/root/backend_root_support.h"

namespace {

using backend_root_tests::exists;
using backend_root_tests::isolated;
using backend_root_tests::Outcome;
using backend_root_tests::read_file;

// A copy of solvane at <root>/usr/bin/solvane with a detector printing /usr/bin/apt; <root> is on
// the fixtures' scratch tmpfs.
std::string solvane_tree(const std::string& detector_body) {
    // The counter gives each call in one process its own tree, and the pid keeps processes apart:
    // the first call in process 4321 yields a root ending in "/solvane.4321.1", the second one
    // ending in ".2". Without this, copy_file below would meet an existing file and throw.
    static int counter = 0;
    std::string root = fixtures::scratch_directory() + "/solvane." + std::to_string(::getpid()) +
                       "." + std::to_string(++counter);
    std::filesystem::create_directories(root + "/usr/bin");
    std::filesystem::create_directories(root + "/scripts");
    std::filesystem::copy_file(fixtures::appdir() + "/usr/bin/solvane", root + "/usr/bin/solvane");
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before any caller runs it. No execute bit is set: the script is handed to bash as a file to
    // read, not started by itself.
    std::ofstream(root + "/scripts/detect-package-managers.sh") << detector_body;
    return root;
}

const std::string apt_detector = "#!/bin/bash\necho /usr/bin/apt\n";

// The existing file at the output path is kept and nothing else appears.
void expect_failure_leaves_files_alone(const std::string& root, const std::string& expected_error) {
    std::string output = root + "/out";
    std::filesystem::create_directories(output);
    std::ofstream(output + "/existing.sh") << "previous";
    // One target already exists and the other lies in a directory that does not, so the runs cover
    // both replacing a file and creating a path.
    for (std::string target : {output + "/existing.sh", output + "/new/update.sh"}) {
        Outcome run = backend_root_tests::run_with_input(
            root + "/usr/bin/solvane", {}, {{"SOLVANE_SCRIPT_OUTPUT", target}}, "", output);
        EXPECT_EQ(run.status_text(), "exit status: 1");
        EXPECT_EQ(run.out, "");
        // The program adds the "ERROR: " prefix and the newline, so callers pass the bare message
        // that detect_with_script returns.
        EXPECT_EQ(run.err, "ERROR: " + expected_error + "\n");
    }
    EXPECT_EQ(read_file(output + "/existing.sh"), "previous");
    // The missing parent directory shows that detection fails before anything is created for the
    // target.
    EXPECT_FALSE(exists(output + "/new"));
}

TEST(TrustedBash, NoTrustedBashIsADetectionFailure) {
    isolated([&] {
        std::string root = solvane_tree(apt_detector);
        // The overlay has to come before the chmod. A mount namespace separates mounts, not file
        // contents, so without it the mode of the machine's real bash would change.
        fixtures::overlay_directory("/usr/bin");
        ASSERT_EQ(::chmod("/usr/bin/bash", 0775), 0);  // group-writable: not trusted any more
        // The search goes on to /usr/sbin, so a bash there would be found and the failure this
        // test needs would not happen.
        ASSERT_FALSE(exists("/usr/sbin/bash"));
        EXPECT_EQ(backend::trusted_system_program("bash"), std::nullopt);

        auto detected = backend::detect_with_script(root + "/scripts/detect-package-managers.sh");
        ASSERT_FALSE(detected.has_value());
        EXPECT_EQ(detected.error(), "a trusted system Bash executable was not found");
        // The same failure looks different one level up: detect_package_managers gives an empty
        // list without a reason, so current_update_script can only report that nothing was
        // detected. The solvane program, checked last, still prints the bash error.
        EXPECT_TRUE(backend::detect_package_managers().empty());
        auto script = backend::current_update_script();
        ASSERT_FALSE(script.has_value());
        EXPECT_EQ(script.error(), "no supported package managers were detected");

        expect_failure_leaves_files_alone(root, "a trusted system Bash executable was not found");
    });
}

TEST(TrustedBash, BashThatCannotStartIsADetectionFailure) {
    isolated([&] {
        std::string root = solvane_tree(apt_detector);
        fixtures::overlay_directory("/usr/bin");
        // Trusted by its status, but not a program the kernel can run.
        ASSERT_EQ(::unlink("/usr/bin/bash"), 0);
        // With neither an ELF header nor a "#!" line, execve fails with ENOEXEC, which is error 8.
        // The expected message also rules out a fallback that hands such a file to /bin/sh, as
        // execvp would do.
        std::ofstream("/usr/bin/bash") << "not an executable\n";
        // A newly created file has no execute bits. Left that way, the start would fail with
        // "Permission denied" (error 13) instead of the format error expected here.
        ASSERT_EQ(::chmod("/usr/bin/bash", 0755), 0);
        // This makes sure the failure below comes from starting bash and not from the trust check.
        ASSERT_TRUE(backend::is_trusted_executable("/usr/bin/bash"));

        auto detected = backend::detect_with_script(root + "/scripts/detect-package-managers.sh");
        ASSERT_FALSE(detected.has_value());
        EXPECT_EQ(detected.error(),
                  "could not run package-manager detector: Exec format error (os error 8)");

        expect_failure_leaves_files_alone(
            root, "could not run package-manager detector: Exec format error (os error 8)");
    });
}

TEST(TrustedBash, FallsThroughToTheNextSystemDirectory) {
    isolated([&] {
        fixtures::overlay_directory("/usr/sbin");
        // The copy must be made while /usr/bin/bash still exists, since it is unlinked a few lines
        // further down.
        std::filesystem::copy_file("/usr/bin/bash", "/usr/sbin/bash");
        ASSERT_EQ(::chmod("/usr/sbin/bash", 0755), 0);
        fixtures::overlay_directory("/usr/bin");
        ASSERT_EQ(::unlink("/usr/bin/bash"), 0);
        EXPECT_EQ(backend::trusted_system_program("bash"),
                  std::optional<std::string>("/usr/sbin/bash"));

        std::string record =
            fixtures::scratch_directory() + "/bash-used." + std::to_string(::getpid());
        // /proc/$$/exe links to the binary of the running shell, so the record names the bash that
        // really ran the script, whatever the "#!/bin/bash" line says. The overlay hides only
        // bash, so readlink can still be found in /usr/bin.
        std::string root = solvane_tree("#!/bin/bash\nreadlink /proc/$$/exe > '" + record +
                                        "'\necho /usr/bin/apt\n");
        auto detected = backend::detect_with_script(root + "/scripts/detect-package-managers.sh");
        ASSERT_TRUE(detected.has_value()) << detected.error();
        EXPECT_EQ(read_file(record), "/usr/sbin/bash\n");
        ASSERT_EQ(detected->size(), 1u);
        EXPECT_EQ((*detected)[0].kind, backend::ManagerKind::Apt);
    });
}

TEST(TrustedBash, UntrustedFirstCandidateIsSkipped) {
    isolated([&] {
        fixtures::overlay_directory("/usr/sbin");
        std::filesystem::copy_file("/usr/bin/bash", "/usr/sbin/bash");
        ASSERT_EQ(::chmod("/usr/sbin/bash", 0755), 0);
        fixtures::overlay_directory("/usr/bin");
        // Here the write bit for others is set (0757), where the first test sets the one for the
        // group (0775). Either is enough to lose trust, and an untrusted candidate is passed over
        // without ending the search.
        ASSERT_EQ(::chmod("/usr/bin/bash", 0757), 0);
        EXPECT_EQ(backend::trusted_system_program("bash"),
                  std::optional<std::string>("/usr/sbin/bash"));
    });
}

// A read-only file system stands in for a read-only directory, which root could otherwise write.
TEST(TrustedBash, SolvaneOnAReadOnlyMountPrintsTheReportWithoutTheClosingLine) {
    isolated([&] {
        std::string root = solvane_tree(apt_detector);
        std::string output = root + "/ro";
        fixtures::mount_tmpfs(output);
        // The old file has to be written before the remount below, after which nothing on this
        // mount can change.
        std::ofstream(output + "/update.sh") << "previous";
        ASSERT_EQ(::mount(nullptr, output.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        Outcome run = backend_root_tests::run_with_input(
            root + "/usr/bin/solvane", {}, {{"SOLVANE_SCRIPT_OUTPUT", output + "/update.sh"}}, "",
            root);
        EXPECT_EQ(run.status_text(), "exit status: 1");
        // Detection succeeds here, so the report up to the list of managers is already on standard
        // output when the write fails. When detection itself fails, standard output stays empty.
        EXPECT_EQ(run.out,
                  "Solvane\n====================\n\nDetecting package managers...\n\n"
                  "Detected package managers:\n  apt\n");
        // Only the start is compared because the path in the message is that of a temporary file
        // next to the target, whose name goes on after ".update-script-". Error 30 is EROFS.
        EXPECT_TRUE(
            run.err.starts_with("ERROR: could not write " + output +
                                "/update.sh: Read-only file system (os error 30) at path \"" +
                                output + "/.update-script-"))
            << run.err;
        EXPECT_EQ(read_file(output + "/update.sh"), "previous");
    });
}

}  // namespace
