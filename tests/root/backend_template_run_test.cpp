// The update-script template under real bash, with fake package managers (and a fake
// or the real sudo) in /usr/local/sbin, which comes first in the template's PATH. Real tools such
// as /usr/bin/apt and /usr/bin/sudo are hidden through an overlay where a case needs them gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backend/update_script.h"
#include "tests/fixtures/sandbox.h"
#include "tests/root/backend_root_support.h"

namespace {

using backend_root_tests::exists;
using backend_root_tests::isolated;
using backend_root_tests::Outcome;
using backend_root_tests::read_file;

const std::string fakes = "/usr/local/sbin";
// The second line feed leaves an empty line. Expected outputs start with this text even where the
// script stops before running a manager.
const std::string first_lines = "Starting system update...\n\n";

// Fresh fakes directory; `tools` are (name, exit status) pairs.
std::string install_fakes(const std::vector<std::pair<std::string, int>>& tools) {
    // The empty tmpfs covers whatever the machine keeps in this directory, so only the tools named
    // by the caller are found here. Call it inside isolated(), or the mount stays for later tests.
    fixtures::mount_tmpfs(fakes);
    std::string logs = backend_root_tests::make_log_directory();
    for (const auto& [name, status] : tools) fixtures::write_fake_tool(fakes, name, logs, status);
    return logs;
}

// Removes real programs from /usr/bin inside this namespace only.
void hide_real(const std::vector<std::string>& names) {
    // The overlay must be in place before the unlinks, which then remove the names from its upper
    // layer and leave the machine's files alone.
    fixtures::overlay_directory("/usr/bin");
    for (const auto& name : names) {
        // A program the machine lacks is already hidden, so the same test runs on machines with
        // and without it.
        if (exists("/usr/bin/" + name)) {
            // A failed assertion leaves only this helper; the calling test goes on.
            ASSERT_EQ(::unlink(("/usr/bin/" + name).c_str()), 0) << name;
        }
    }
}

// Runs the template as the graphical program does: bash -c TEMPLATE orvik-update [args...], with
// `input` on standard input and a caller PATH that the template must not rely on.
Outcome run_template(const std::vector<std::string>& args, const std::string& input = "") {
    // Bash takes the first word after the script as $0, so "orvik-update" is no argument and
    // `args` starts at $1.
    std::vector<std::string> argv = {"-c", std::string(backend::update_script_template),
                                     "orvik-update"};
    argv.insert(argv.end(), args.begin(), args.end());
    return backend_root_tests::run_with_input("/usr/bin/bash", argv, {{"PATH", "/nonexistent"}},
                                              input);
}

// A fake's log holds, for each call, its path, its arguments one per line, the user number it ran
// as and then its standard input. "apt update" run by root with no input gives
// "/usr/local/sbin/apt", "update", "0".
std::string log_of(const std::string& logs, const std::string& name) {
    return read_file(logs + "/" + name + ".log");
}

// What the fake sudo logs for the privileged list `list`, run as root with `input` on stdin.
std::string sudo_log(const std::string& list, const std::string& input) {
    // With -k sudo ignores cached credentials, and with -S it reads the password from standard
    // input, which is why `input` ends the log. The 0 before it is the user number, as these tests
    // call the fake as root.
    return fakes + "/sudo\n-k\n-S\n-p\n\n--\n/usr/bin/bash\n-c\n" + list + "\n0\n" + input;
}

// Compared byte for byte with what sudo receives as one argument, so a change of wording, order or
// line feeds in the template must be repeated here. The list ends in a line feed and sudo_log adds
// another, which leaves an empty line before the 0 in the log.
const std::string all_four =
    "set -e\n"
    "echo \"Updating pacman packages...\"\npacman -Syu --noconfirm\n"
    "echo \"Updating apt packages...\"\napt update\napt upgrade -y\n"
    "echo \"Updating dnf packages...\"\ndnf upgrade -y\n"
    "echo \"Updating Snap packages...\"\nsnap refresh\n";

TEST(UpdateScriptRun, NoArgumentHandsThePrivilegedListToSudoThenRunsFlatpak) {
    // An unknown first argument must behave exactly like none.
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, std::vector<std::string>{"--other"}}) {
        SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
        isolated([&] {
            std::string logs = install_fakes(
                {{"pacman", 0}, {"apt", 0}, {"dnf", 0}, {"snap", 0}, {"flatpak", 0}, {"sudo", 0}});
            Outcome run = run_template(args, "the-password\n");
            EXPECT_EQ(run.status_text(), "exit status: 0") << run.err;
            EXPECT_EQ(run.out, first_lines + "Updating Flatpak packages...\nUpdate complete.\n");
            EXPECT_EQ(run.err, "");
            // sudo gets the options, the list and the password line on its standard input.
            EXPECT_EQ(log_of(logs, "sudo"), sudo_log(all_four, "the-password\n"));
            // Flatpak runs as the caller, after sudo; sudo already took all of the input.
            EXPECT_EQ(log_of(logs, "flatpak"), fakes + "/flatpak\nupdate\n-y\n0\n");
            // The fake sudo runs nothing, so no manager ran outside of it.
            for (const char* name : {"pacman", "apt", "dnf", "snap"})
                EXPECT_FALSE(exists(logs + "/" + name + ".log"));
        });
    }
}

TEST(UpdateScriptRun, OnlyTheManagersFoundAreListed) {
    isolated([&] {
        // Only apt is hidden, so a real pacman or flatpak in the template's PATH would change the
        // result; the test expects a machine without them.
        hide_real({"apt"});
        std::string logs = install_fakes({{"dnf", 0}, {"snap", 0}, {"sudo", 0}});
        Outcome run = run_template({}, "pw\n");
        EXPECT_EQ(run.status_text(), "exit status: 0") << run.err;
        // With no flatpak found, the closing line follows the opening directly. The managers' own
        // lines are missing because the fake sudo never runs the list that prints them.
        EXPECT_EQ(run.out, first_lines + "Update complete.\n");
        EXPECT_EQ(log_of(logs, "sudo"),
                  sudo_log("set -e\necho \"Updating dnf packages...\"\ndnf upgrade -y\n"
                           "echo \"Updating Snap packages...\"\nsnap refresh\n",
                           "pw\n"));
    });
}

TEST(UpdateScriptRun, RealAptIsFoundThroughTheTemplatesOwnPath) {
    if (!exists("/usr/bin/apt")) GTEST_SKIP() << "no /usr/bin/apt";
    isolated([&] {
        // No fake apt is installed and the caller's PATH leads nowhere, so apt can get into the
        // list only through the PATH the template sets. The real apt is not run, since the fake
        // sudo only logs the list.
        std::string logs = install_fakes({{"sudo", 0}});
        Outcome run = run_template({}, "pw\n");
        EXPECT_EQ(run.status_text(), "exit status: 0") << run.err;
        EXPECT_EQ(
            log_of(logs, "sudo"),
            sudo_log("set -e\necho \"Updating apt packages...\"\napt update\napt upgrade -y\n",
                     "pw\n"));
    });
}

TEST(UpdateScriptRun, UserOnlySkipsSudoAndRunsFlatpak) {
    isolated([&] {
        hide_real({"apt"});
        // pacman and sudo are present, so their missing logs show that they were skipped and not
        // merely absent.
        std::string logs = install_fakes({{"pacman", 0}, {"flatpak", 0}, {"sudo", 0}});
        // Only the first argument counts.
        Outcome run = run_template({"--user-only", "--privileged-only"}, "unused\n");
        EXPECT_EQ(run.status_text(), "exit status: 0") << run.err;
        EXPECT_EQ(run.out, first_lines + "Updating Flatpak packages...\nUpdate complete.\n");
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(exists(logs + "/sudo.log"));
        EXPECT_FALSE(exists(logs + "/pacman.log"));
        // The input arrives at Flatpak untouched, which shows that the script does not read a
        // password line in this mode.
        EXPECT_EQ(log_of(logs, "flatpak"), fakes + "/flatpak\nupdate\n-y\n0\nunused\n");
    });
}

TEST(UpdateScriptRun, FlatpakOnlyNeverRunsSudo) {
    isolated([&] {
        hide_real({"apt"});
        // Flatpak goes into a second directory, emptied first, to show that the template searches
        // /usr/local/bin too.
        fixtures::mount_tmpfs("/usr/local/bin");
        std::string logs = install_fakes({{"sudo", 0}});
        // Has to follow install_fakes, which creates the log directory this tool writes to.
        fixtures::write_fake_tool("/usr/local/bin", "flatpak", logs, 0);
        Outcome run = run_template({}, "left for flatpak\n");
        EXPECT_EQ(run.status_text(), "exit status: 0") << run.err;
        EXPECT_EQ(run.out, first_lines + "Updating Flatpak packages...\nUpdate complete.\n");
        // sudo could be found here; it is not called because there is no privileged manager to
        // hand to it.
        EXPECT_FALSE(exists(logs + "/sudo.log"));
        // The script itself read nothing: all of the input reached Flatpak.
        EXPECT_EQ(log_of(logs, "flatpak"),
                  "/usr/local/bin/flatpak\nupdate\n-y\n0\nleft for flatpak\n");
    });
}

TEST(UpdateScriptRun, PrivilegedOnlyRunsTheListDirectlyAndNothingElse) {
    isolated([&] {
        std::string logs = install_fakes(
            {{"pacman", 0}, {"apt", 0}, {"dnf", 0}, {"snap", 0}, {"flatpak", 0}, {"sudo", 0}});
        // The test is root already, which is what this mode expects: the list runs without sudo,
        // and each log below shows user 0.
        Outcome run = run_template({"--privileged-only"});
        EXPECT_EQ(run.status_text(), "exit status: 0") << run.err;
        // This mode prints no "Update complete."; the output ends with the last manager's line.
        EXPECT_EQ(
            run.out,
            first_lines +
                "Updating pacman packages...\nUpdating apt packages...\nUpdating dnf packages...\n"
                "Updating Snap packages...\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(log_of(logs, "pacman"), fakes + "/pacman\n-Syu\n--noconfirm\n0\n");
        // Both apt calls land in one log, so this also checks that the update comes before the
        // upgrade.
        EXPECT_EQ(log_of(logs, "apt"),
                  fakes + "/apt\nupdate\n0\n" + fakes + "/apt\nupgrade\n-y\n0\n");
        EXPECT_EQ(log_of(logs, "dnf"), fakes + "/dnf\nupgrade\n-y\n0\n");
        EXPECT_EQ(log_of(logs, "snap"), fakes + "/snap\nrefresh\n0\n");
        EXPECT_FALSE(exists(logs + "/sudo.log"));
        EXPECT_FALSE(exists(logs + "/flatpak.log"));
    });
}

TEST(UpdateScriptRun, PrivilegedOnlyWithOnlyFlatpakPrintsJustTheFirstTwoLines) {
    isolated([&] {
        hide_real({"apt"});
        std::string logs = install_fakes({{"flatpak", 0}, {"sudo", 0}});
        Outcome run = run_template({"--privileged-only"});
        EXPECT_EQ(run.status_text(), "exit status: 0") << run.err;
        // Flatpak is installed but does not belong to the privileged list, so the list is empty
        // and the run still succeeds.
        EXPECT_EQ(run.out, first_lines);
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(exists(logs + "/flatpak.log"));
        EXPECT_FALSE(exists(logs + "/sudo.log"));
    });
}

TEST(UpdateScriptRun, MissingSudoWithAptStopsWithStatusOneAfterTheFirstTwoLines) {
    isolated([&] {
        hide_real({"sudo"});
        // hide_real covers only /usr/bin, so a sudo in /usr/sbin would defeat the premise. The
        // test stops here rather than run a real one.
        ASSERT_FALSE(exists("/usr/sbin/sudo"));
        std::string logs = install_fakes({{"apt", 0}, {"flatpak", 0}});
        Outcome run = run_template({}, "pw\n");
        // A missing sudo ends the whole run, so Flatpak is not updated either, although it needs
        // no sudo.
        EXPECT_EQ(run.status_text(), "exit status: 1");
        EXPECT_EQ(run.out, first_lines);
        EXPECT_FALSE(exists(logs + "/apt.log"));
        EXPECT_FALSE(exists(logs + "/flatpak.log"));
    });
}

TEST(UpdateScriptRun, FailingSudoEndsTheScriptWithItsStatus) {
    isolated([&] {
        // Status 4 differs from the 1 the script gives for a missing sudo, so the check below can
        // tell a passed-on status from the script's own.
        std::string logs = install_fakes({{"apt", 0}, {"flatpak", 0}, {"sudo", 4}});
        Outcome run = run_template({}, "wrong\n");
        EXPECT_EQ(run.status_text(), "exit status: 4");
        EXPECT_EQ(run.out, first_lines);
        EXPECT_TRUE(exists(logs + "/sudo.log"));
        EXPECT_FALSE(exists(logs + "/flatpak.log"));
    });
}

TEST(UpdateScriptRun, FailingManagerStopsThePrivilegedOnlyListWithItsStatus) {
    isolated([&] {
        std::string logs =
            install_fakes({{"pacman", 0}, {"apt", 5}, {"dnf", 0}, {"snap", 0}, {"flatpak", 0}});
        Outcome run = run_template({"--privileged-only"});
        EXPECT_EQ(run.status_text(), "exit status: 5");
        // A manager's line is printed before its command runs, so the failing manager is the last
        // one named.
        EXPECT_EQ(run.out, first_lines + "Updating pacman packages...\nUpdating apt packages...\n");
        EXPECT_EQ(log_of(logs, "apt"), fakes + "/apt\nupdate\n0\n");  // "apt upgrade -y" never ran
        EXPECT_FALSE(exists(logs + "/dnf.log"));
        EXPECT_FALSE(exists(logs + "/snap.log"));
        EXPECT_FALSE(exists(logs + "/flatpak.log"));
    });
}

// Real sudo as root asks for no password; its secure_path finds the fakes first.
TEST(UpdateScriptRun, FailingManagerUnderRealSudoEndsTheScriptWithItsStatus) {
    isolated([&] {
        // No fake sudo is listed, so the real one is found further along the PATH.
        std::string logs = install_fakes({{"apt", 3}, {"dnf", 0}, {"flatpak", 0}});
        Outcome run = run_template({});
        // The status passes through every layer: apt ends with 3, "set -e" ends root's bash with
        // 3, sudo returns it, and the script exits with it before Flatpak's turn.
        EXPECT_EQ(run.status_text(), "exit status: 3") << run.err;
        EXPECT_EQ(run.out, first_lines + "Updating apt packages...\n");
        EXPECT_EQ(log_of(logs, "apt"), fakes + "/apt\nupdate\n0\n");
        EXPECT_FALSE(exists(logs + "/dnf.log"));
        EXPECT_FALSE(exists(logs + "/flatpak.log"));
    });
}

TEST(UpdateScriptRun, FailingFlatpakEndsTheScriptWithoutTheClosingLine) {
    isolated([&] {
        hide_real({"apt"});
        // sudo is left out of the fakes because --user-only does not need it.
        std::string logs = install_fakes({{"flatpak", 6}});
        Outcome run = run_template({"--user-only"});
        EXPECT_EQ(run.status_text(), "exit status: 6");
        // Flatpak's line comes before the command, so it shows even though the command fails; only
        // the closing line is held back.
        EXPECT_EQ(run.out, first_lines + "Updating Flatpak packages...\n");
    });
}

// The whole road through real sudo: a throwaway user types the password; the privileged managers
// run as root, Flatpak as the user, and the password shows up in no log.
TEST(UpdateScriptRun, RealSudoRunsPrivilegedManagersAsRootAndFlatpakAsTheUser) {
    isolated([&] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        std::string logs = install_fakes({{"pacman", 0}, {"apt", 0}, {"flatpak", 0}});
        // The template runs in another process under the user's identity, so that sudo really has
        // to check the password. The logs are read afterwards, back in the root process.
        int status = fixtures::run_as(user, [&] {
            Outcome run = run_template({}, user.password + "\n");
            EXPECT_EQ(run.status_text(), "exit status: 0") << run.err;
            EXPECT_EQ(run.out, first_lines +
                                   "Updating pacman packages...\nUpdating apt packages...\n"
                                   "Updating Flatpak packages...\nUpdate complete.\n");
            EXPECT_EQ(run.err, "");
        });
        // The expectations above were evaluated in that other process, so its wait status has to
        // be checked here as well.
        EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
        EXPECT_EQ(log_of(logs, "pacman"), fakes + "/pacman\n-Syu\n--noconfirm\n0\n");
        EXPECT_EQ(log_of(logs, "apt"),
                  fakes + "/apt\nupdate\n0\n" + fakes + "/apt\nupgrade\n-y\n0\n");
        // The user's own number stands where the privileged managers log 0. Nothing follows it,
        // since sudo used up the password line and left no input for Flatpak.
        EXPECT_EQ(log_of(logs, "flatpak"),
                  fakes + "/flatpak\nupdate\n-y\n" + std::to_string(user.uid) + "\n");
        // The fakes log their standard input as well as their arguments, so a password passed on
        // either way would be found.
        for (const char* name : {"pacman", "apt", "flatpak"})
            EXPECT_EQ(log_of(logs, name).find(user.password), std::string::npos) << name;
    });
}

TEST(UpdateScriptRun, WrongPasswordRunsNothing) {
    isolated([&] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        std::string logs = install_fakes({{"apt", 0}, {"flatpak", 0}});
        int status = fixtures::run_as(user, [&] {
            // The input holds a single line, so when sudo asks again after the wrong password it
            // meets the end of input and gives up with status 1.
            Outcome run = run_template({}, "not-" + user.password + "\n");
            EXPECT_EQ(run.status_text(), "exit status: 1");
            EXPECT_EQ(run.out, first_lines);
            // The English text can be relied on because run_with_input passes only PATH, so no
            // language setting of the machine reaches sudo.
            EXPECT_NE(run.err.find("incorrect password"), std::string::npos) << run.err;
        });
        EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
        EXPECT_FALSE(exists(logs + "/apt.log"));
        // Flatpak needs no password, yet it must not run either once sudo has failed.
        EXPECT_FALSE(exists(logs + "/flatpak.log"));
    });
}

}  // namespace
