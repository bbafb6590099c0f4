// The root fixtures themselves: a throwaway sudo user that real sudo accepts, inside a namespace
// that leaves the real system untouched.
#include "tests/fixtures/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"

namespace {

using fixtures::exists;
using fixtures::read_file;

using ::testing::HasSubstr;
using ::testing::Not;

// The status starts at -1, which no normal exit yields (its low seven bits are set, so WIFEXITED
// is false). A run that never started or could not be waited for therefore fails the tests' checks
// instead of passing as exit 0.
struct SudoRun {
    int wait_status = -1;
    std::string out, err;
};

// Real sudo with the password options the runner uses; `input` goes to its standard input, which
// is then closed.
SudoRun real_sudo(const std::string& input,
                  std::vector<std::string> options = {"-k", "-S", "-p", ""}) {
    platform::Command command("/usr/bin/sudo");
    for (auto& option : options) command.arg(option);
    // The -- ends sudo's own options. `id -u` prints the user it runs as, so an output of "0\n"
    // proves that sudo really reached root, which its exit status alone would not.
    command.arg("--").arg("/usr/bin/id").arg("-u");
    command.stdin_mode = command.stdout_mode = command.stderr_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(command);
    EXPECT_TRUE(child.has_value()) << child.error();
    if (!child) return {};
    EXPECT_TRUE(platform::write_all(child->stdin_pipe().get(), input).has_value());
    // Closing the pipe gives sudo end of file. Without it, sudo would wait for another line after
    // a wrong password, and the reads below would never finish.
    child->stdin_pipe().reset();
    SudoRun run;
    // The streams are read one after the other, then the child is reaped. That order suits only
    // commands that print a few lines: one that filled the error pipe would block before its
    // output closed.
    run.out = platform::read_to_end(child->stdout_pipe().get()).value_or("read failed");
    run.err = platform::read_to_end(child->stderr_pipe().get()).value_or("read failed");
    run.wait_status = child->wait().value_or(-1);
    return run;
}

TEST(RootSandbox, RealSudoAcceptsTheTestUsersPassword) {
    auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
    // AFinishedTestProcessLeavesNothingBehind searches the account files and sudoers.d for this
    // prefix, so the two must change together.
    EXPECT_THAT(user.name, ::testing::StartsWith("svt"));
    EXPECT_GE(user.uid, 60000u);
    EXPECT_EQ(user.uid, user.gid);
    EXPECT_THAT(read_file("/etc/passwd"),
                HasSubstr("\n" + user.name + ":x:" + std::to_string(user.uid) + ":"));

    struct stat home;
    ASSERT_EQ(::stat(user.home.c_str(), &home), 0);
    EXPECT_EQ(home.st_uid, user.uid);
    EXPECT_EQ(home.st_gid, user.gid);

    struct stat drop_in;
    ASSERT_EQ(::stat(("/etc/sudoers.d/" + user.name).c_str(), &drop_in), 0);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    // 0440 is the mode sudo itself expects of a sudoers file.
    EXPECT_EQ(drop_in.st_mode & 07777, 0440u);

    // The callback runs as the user in another process, so the parent learns its outcome only from
    // the wait status checked afterwards.
    int status = fixtures::run_as(user, [&] {
        EXPECT_EQ(::getuid(), user.uid);
        EXPECT_EQ(::geteuid(), user.uid);
        EXPECT_EQ(::getgid(), user.gid);
        EXPECT_EQ(std::string(::getenv("HOME")), user.home);
        EXPECT_EQ(std::string(::getenv("USER")), user.name);
        EXPECT_EQ(std::string(::getenv("LOGNAME")), user.name);
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(std::string(cwd), user.home);

        auto run = real_sudo(user.password + "\n");
        EXPECT_TRUE(platform::exited_successfully(run.wait_status))
            << platform::exit_status_text(run.wait_status) << "\n"
            << run.err;
        EXPECT_EQ(run.out, "0\n");
        EXPECT_EQ(run.err, "");
    });
    EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
}

TEST(RootSandbox, RealSudoRejectsAWrongPassword) {
    auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
    int status = fixtures::run_as(user, [&] {
        // One wrong line and then end of file: sudo rejects the line, asks again and finds no more
        // input. Hence both the "try again" text and a count of exactly one attempt.
        auto run = real_sudo("not-" + user.password + "\n");
        EXPECT_EQ(platform::exit_status_text(run.wait_status), "exit status: 1");
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, HasSubstr("Sorry, try again."));
        EXPECT_THAT(run.err, HasSubstr("sudo: 1 incorrect password attempt"));

        // With end of file at the first read no password was ever offered, so sudo reports a
        // missing password and not an incorrect one.
        auto empty = real_sudo("");
        EXPECT_EQ(platform::exit_status_text(empty.wait_status), "exit status: 1");
        EXPECT_THAT(empty.err, HasSubstr("sudo: a password is required"));

        // These options replace the default ones altogether. -n forbids sudo to ask, so it fails
        // at once for a user whose rule demands a password.
        auto non_interactive = real_sudo("", {"-n"});
        EXPECT_EQ(platform::exit_status_text(non_interactive.wait_status), "exit status: 1");
        EXPECT_THAT(non_interactive.err, HasSubstr("sudo: a password is required"));
    });
    EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
}

TEST(RootSandbox, PasswordlessRuleNeedsNoInput) {
    auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) NOPASSWD: ALL");
    int status = fixtures::run_as(user, [&] {
        // Because -n rules out any prompt, success here can only come from the NOPASSWD rule.
        auto run = real_sudo("", {"-n"});
        EXPECT_TRUE(platform::exited_successfully(run.wait_status)) << run.err;
        EXPECT_EQ(run.out, "0\n");
    });
    EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
}

TEST(RootSandbox, AFailureAsTheUserFailsTheRun) {
    auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
    // The other tests judge their callbacks by the status of run_as, so an exception that escapes
    // one has to become a failing exit status and must not be lost.
    int status = fixtures::run_as(user, [] { throw std::runtime_error("expected by the test"); });
    EXPECT_EQ(platform::exit_status_text(status), "exit status: 1");
}

TEST(RootSandbox, NothingChangesOutsideTheNamespace) {
    auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
    const std::string scratch = fixtures::scratch_directory();
    fixtures::mount_tmpfs(scratch + "/plain");
    std::string marker = scratch + "/plain/marker";
    std::ofstream(marker) << "inside";
    fixtures::overlay_directory("/usr/local/sbin");
    fixtures::write_fake_tool("/usr/local/sbin", "pacman", scratch, 0);
    ASSERT_TRUE(exists("/usr/local/sbin/pacman"));

    // Inside: the user exists everywhere sudo looks.
    EXPECT_THAT(read_file("/etc/passwd"), HasSubstr(user.name + ":"));
    // $6$ marks a SHA-512 crypt hash, so this also shows that the account has a password set and
    // is not locked.
    EXPECT_THAT(read_file("/etc/shadow"), HasSubstr(user.name + ":$6$"));
    EXPECT_THAT(read_file("/etc/group"), HasSubstr(user.name + ":"));

    // Outside: a child back in the original namespace sees none of it.
    int status = fixtures::run_outside_namespace([&] {
        EXPECT_THAT(read_file("/etc/passwd"), Not(HasSubstr(user.name)));
        EXPECT_THAT(read_file("/etc/shadow"), Not(HasSubstr(user.name)));
        EXPECT_THAT(read_file("/etc/group"), Not(HasSubstr(user.name)));
        EXPECT_FALSE(exists("/etc/sudoers.d/" + user.name));
        EXPECT_FALSE(exists("/usr/local/sbin/pacman"));
        EXPECT_FALSE(exists(marker));
        EXPECT_FALSE(exists(user.home));
    });
    EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
}

// Names come in the order readdir gives them, without "." and "..". A directory that cannot be
// opened yields an empty list, the same as an empty one.
std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

TEST(RootSandbox, AFinishedTestProcessLeavesNothingBehind) {
    // Another root test process, whose scratch directory goes into a directory of ours.
    auto tmp = platform::TempDir::create("/tmp");
    ASSERT_TRUE(tmp.has_value()) << tmp.error();
    ASSERT_EQ(::chmod(tmp->path().c_str(), 0711), 0);  // test users pass through to their homes
    auto self = platform::current_executable();
    ASSERT_TRUE(self.has_value()) << self.error();
    platform::Command command(*self);
    // The filter picks a single test that adds a user and writes into the scratch directory. It
    // must not match this test, or each process would start another of itself.
    command.arg("--gtest_filter=RootSandbox.FakeToolLogsArgumentsUidAndInput");
    command.env("TMPDIR", tmp->path());
    command.stdin_mode = platform::Stdio::Null;
    auto run = platform::run_collect(command);
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_TRUE(platform::exited_successfully(run->wait_status))
        << run->standard_output << run->standard_error;
    // A filter that matches nothing also lets gtest exit with success, so the count shows that the
    // named test really ran, for instance after someone renames it.
    EXPECT_THAT(run->standard_output, HasSubstr("[  PASSED  ] 1 test."));

    EXPECT_EQ(entries(tmp->path()), std::vector<std::string>{})
        << "the scratch directory was left behind";
    int status = fixtures::run_outside_namespace([] {
        // The leading newline ties the match to the start of a line, where the account name
        // stands, so "svt" elsewhere in an entry does not count.
        EXPECT_THAT(read_file("/etc/passwd"), Not(HasSubstr("\nsvt")));
        EXPECT_THAT(read_file("/etc/shadow"), Not(HasSubstr("\nsvt")));
        for (const auto& name : entries("/etc/sudoers.d"))
            EXPECT_FALSE(name.starts_with("svt")) << name;
    });
    EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
}

TEST(RootSandbox, OverlayHidesARealProgramOnlyInside) {
    fixtures::overlay_directory("/usr/bin");
    struct stat merged;
    // The merged directory must keep the owner and mode expected of a system directory: programs
    // such as sudo are still run from it.
    ASSERT_EQ(::stat("/usr/bin", &merged), 0);
    EXPECT_EQ(merged.st_uid, 0u);
    EXPECT_EQ(merged.st_mode & 07777, 0755u);
    ASSERT_TRUE(exists("/usr/bin/apt"));
    // The removal takes effect only in the overlay. The real apt stays underneath, as the check
    // outside the namespace confirms, while sudo still shows through.
    ASSERT_EQ(::unlink("/usr/bin/apt"), 0);
    EXPECT_FALSE(exists("/usr/bin/apt"));
    EXPECT_TRUE(exists("/usr/bin/sudo"));
    int status = fixtures::run_outside_namespace([] { EXPECT_TRUE(exists("/usr/bin/apt")); });
    EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
}

TEST(RootSandbox, FakeToolLogsArgumentsUidAndInput) {
    auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
    std::string bin = fixtures::scratch_directory() + "/fakes";
    std::string logs = fixtures::scratch_directory() + "/logs";
    ASSERT_EQ(::mkdir(logs.c_str(), 01777), 0);
    // mkdir's mode is cut down by the umask (01777 under 022 becomes 01755), so it is set again.
    // Both root and the test user write logs here.
    ASSERT_EQ(::chmod(logs.c_str(), 01777), 0);
    fixtures::write_fake_tool(bin, "apt", logs, 0);
    fixtures::write_fake_tool(bin, "dnf", logs, 7);

    platform::Command apt(bin + "/apt");
    apt.arg("upgrade").arg("-y").arg("it's spaced");
    apt.stdin_mode = platform::Stdio::Null;
    auto result = platform::run_collect(apt);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(platform::exit_status_text(result->wait_status), "exit status: 0");

    int status = fixtures::run_as(user, [&] {
        platform::Command dnf(bin + "/dnf");
        dnf.arg("upgrade");
        dnf.stdin_mode = platform::Stdio::Pipe;
        auto child = platform::spawn(dnf);
        ASSERT_TRUE(child.has_value()) << child.error();
        ASSERT_TRUE(
            platform::write_all(child->stdin_pipe().get(), "line one\nline two\n").has_value());
        child->stdin_pipe().reset();
        EXPECT_EQ(platform::exit_status_text(child->wait().value_or(-1)), "exit status: 7");
        // The same tool again, now as the user and without arguments, to show that a second run
        // adds to the log and does not replace it.
        platform::Command again(bin + "/apt");
        again.stdin_mode = platform::Stdio::Null;
        EXPECT_TRUE(platform::run_collect(again).has_value());
    });
    EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);

    std::string uid = std::to_string(user.uid);
    // Each run logs its path, its arguments, the uid and then any input. Root's run gives the
    // path, three arguments and 0; the user's run adds just the path and its uid.
    EXPECT_EQ(read_file(logs + "/apt.log"),
              bin + "/apt\nupgrade\n-y\nit's spaced\n0\n" + bin + "/apt\n" + uid + "\n");
    EXPECT_EQ(read_file(logs + "/dnf.log"),
              bin + "/dnf\nupgrade\n" + uid + "\nline one\nline two\n");
}

// useradd replaces /etc/passwd, /etc/shadow and /etc/group by renaming new files over them. The
// machine here is a namespace of the test's own whose /etc is a copy on a tmpfs, so the real files
// stay as they are; the test user, added in a namespace below it, must stay a user that sudo
// accepts, and the machine's change must not reach the test.
TEST(RootSandbox, TheTestUserOutlivesTheMachineReplacingItsAccountFiles) {
    fixtures::isolated([] {
        const std::string machine_etc = fixtures::scratch_directory() + "/machine-etc";
        fixtures::mount_tmpfs(machine_etc);
        ASSERT_EQ(std::system(("/bin/cp -a /etc/. " + machine_etc).c_str()), 0);
        // The copy has to be complete before this mount, since from here on /etc is the copy.
        ASSERT_EQ(::mount(machine_etc.c_str(), "/etc", nullptr, MS_BIND, nullptr), 0);
        // Opened before the inner namespace exists: /proc/self names the caller's current
        // namespace, so opening this inside the inner block would give the wrong one.
        platform::Fd machine(::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC));
        platform::Fd machine_root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(machine.valid() && machine_root.valid());
        fixtures::isolated([&] {
            auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
            const int replaced = fixtures::run_in_namespace(machine.get(), machine_root.get(), [] {
                for (const std::string name : {"passwd", "shadow", "group"}) {
                    // The new file lies in the same directory, so the rename stays within one file
                    // system and swaps in a new inode. Writing the old file in place would not
                    // exercise a replacement.
                    const std::string path = "/etc/" + name, next = path + "+";
                    // The temporary stream is closed at the end of this statement, so the contents
                    // are written out before the rename. One passwd-style line serves all three
                    // files, as it is only a marker to look for.
                    std::ofstream(next)
                        << read_file(path) << "svtmachine:x:64999:64999::/:/bin/sh\n";
                    ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0) << path;
                }
            });
            ASSERT_TRUE(platform::exited_successfully(replaced));
            EXPECT_THAT(read_file("/etc/passwd"), HasSubstr(user.name + ":"));
            EXPECT_THAT(read_file("/etc/shadow"), HasSubstr(user.name + ":$6$"));
            // The marker's absence, once the replacement is known to have succeeded, shows that
            // the test still reads its own account files and not the machine's new ones.
            EXPECT_THAT(read_file("/etc/passwd"), Not(HasSubstr("svtmachine")));
            int status = fixtures::run_as(user, [&] {
                SudoRun run = real_sudo(user.password + "\n");
                EXPECT_TRUE(platform::exited_successfully(run.wait_status)) << run.err;
                EXPECT_EQ(run.out, "0\n");
            });
            EXPECT_TRUE(platform::exited_successfully(status))
                << platform::exit_status_text(status);
        });
    });
}

}  // namespace
