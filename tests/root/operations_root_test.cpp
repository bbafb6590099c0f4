// The privileged runner and the update run against real sudo, as a throwaway sudo user, with fake
// package managers on a private tmpfs over /usr/local/sbin (the first directory of the template's
// PATH and of sudo's secure_path) and the real managers hidden behind an overlay of /usr/bin.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <variant>

#include "backend/update_script.h"
#include "gui/operations/runner.h"
#include "platform/fd.h"
#include "platform/process.h"
#include "tests/fixtures/sandbox.h"
#include "tests/integration/operations_support.h"
#include "tests/root/backend_root_support.h"
#include "tests/root/operations_root_support.h"

namespace {

using namespace operations_support;
using namespace operations_root_support;
using backend_root_tests::isolated;

// Each test builds its world as root inside isolated(): a new sudo user, fake managers and an
// application tree. It then hands a body to run_as, which plays the user at the window. The body
// checks events and texts, and its exit status goes through expect_ran_fine. What ran as whom is
// read afterwards from the fakes' logs, where an empty log directory means that no fake ran. The
// set-up has to come before the body, because the commands under test look up sudo and the
// managers while the body runs.
constexpr std::string_view update_success = "Update completed successfully.";

// Where an operation run with user_env(user) keeps the generated update script, since that
// environment sets HOME to user.home. Tests read it to see whether generation replaced the file or
// left it alone.
std::string script_file(const fixtures::TestUser& user) {
    return user.home + "/.local/share/solvane/update-script-output.sh";
}

// Reads every process's cmdline and environ, as root, over and over from a forked process until
// stopped: whether `secret` showed up anywhere, and whether a process whose cmdline holds
// `marker` was seen at all (so that the scan did happen while the run was waiting).
class ProcessScanner {
  public:
    // The scanner is a fork of the caller, so it must be created by root before run_as: an
    // ordinary user could not read the environ of sudo or of other root processes. A pipe or fork
    // that fails throws, since a test without its scanner would prove nothing.
    ProcessScanner(std::string secret, std::string marker) {
        int stop[2], report[2];
        // No byte ever travels through the stop pipe; closing its write end is the signal. The
        // report pipe carries the result back once, at the end.
        if (::pipe(stop) != 0 || ::pipe(report) != 0) throw std::runtime_error("pipe");
        // Pending stdio output is written out first, so that the child does not inherit a second
        // copy of it.
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        // The child has to close its own copy of the stop pipe's write end. While that copy stayed
        // open, the parent's close would not hang up the pipe and the loop below would never end.
        if (pid_ == 0) {
            ::close(stop[1]);
            ::close(report[0]);
            std::string found;
            bool marker_seen = false;
            for (;;) {
                // Scanning comes before waiting, so even a scanner that is stopped at once has
                // looked at every process one time.
                scan(secret, marker, found, marker_seen);
                pollfd wait{stop[0], POLLIN, 0};
                // The 5 ms timeout is also the pause between scans. Zero means that it ran out and
                // another round follows; the hang-up of the stop pipe, or a poll error, gives a
                // nonzero result and ends the loop.
                if (::poll(&wait, 1, 5) != 0) break;
            }
            std::string text = (marker_seen ? "seen\n" : "unseen\n") + found;
            (void)platform::write_all(report[1], text);
            ::_exit(0);
        }
        ::close(stop[0]);
        ::close(report[1]);
        // The parent keeps one end of each pipe. Its copy of the report's write end is already
        // closed, which lets read_to_end see the end of the data when the child exits.
        stop_ = platform::Fd(stop[1]);
        report_ = platform::Fd(report[0]);
    }

    // "seen\n" or "unseen\n", then one line per leak found.
    std::string stop() {
        // Closing has to come before reading: the child writes its report only after the hang-up,
        // so the reverse order would wait forever. Call this once, after the body under test has
        // ended, because the report can be read only one time.
        stop_.reset();
        std::string text = platform::read_to_end(report_.get()).value_or("read failed");
        int status;
        // A signal can interrupt the wait, so it is repeated until the child has been reaped.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        return text;
    }

  private:
    // One pass over /proc. Results accumulate in `found` and `marker_seen` across passes, so a
    // process that lived only briefly still counts after it has gone.
    static void scan(const std::string& secret, const std::string& marker, std::string& found,
                     bool& marker_seen) {
        DIR* proc = ::opendir("/proc");
        // An unreadable /proc leaves the marker unseen, and the caller's comparison with "seen\n"
        // then fails instead of passing without a scan.
        if (!proc) return;
        while (dirent* entry = ::readdir(proc)) {
            std::string name = entry->d_name;
            // Only the directories named entirely in digits belong to processes; entries such as
            // "self" or "meminfo" are skipped.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            for (const char* file : {"cmdline", "environ"}) {
                std::string path = "/proc/" + name + "/" + file;
                std::string text = read_file(path);
                // A process that survives many passes is listed once per file, because its path is
                // already in `found` the next time.
                if (text.find(secret) != std::string::npos && found.find(path) == std::string::npos)
                    found += path + "\n";
                // The kernel separates arguments in cmdline with NUL bytes, so a marker must lie
                // within a single argument to be found.
                if (std::string_view(file) == "cmdline" && text.find(marker) != std::string::npos)
                    marker_seen = true;
            }
        }
        ::closedir(proc);
    }

    pid_t pid_ = -1;
    platform::Fd stop_, report_;
};

// Everything one run left behind. `output` is all the text joined together, while `pieces` keeps
// the boundaries at which it arrived.
struct Streamed {
    platform::Status result;
    std::string output;
    std::vector<std::string> pieces;
    int wrong_password_refusals = 0;
};

// Runs the command to its end, and only then reads the events, which wait in the channel
// meanwhile. An empty channel therefore means that there is nothing more to come.
Streamed stream_as_root(platform::Command command, std::string_view password) {
    auto [sender, receiver] = platform::make_channel<operations::Event>();
    Streamed streamed;
    streamed.result =
        operations::stream_as_root(std::move(command), platform::WipingText(password), sender);
    while (auto event = receiver.try_recv()) {
        if (auto* output = std::get_if<operations::Output>(&*event)) {
            streamed.output += output->text;
            streamed.pieces.push_back(output->text);
        } else if (auto* refused = std::get_if<operations::PasswordRefused>(&*event);
                   refused && refused->wrong_password) {
            ++streamed.wrong_password_refusals;
        } else {
            // A PasswordRefused with `wrong_password` false ends up here too, because the branch
            // above requires both the type and the flag.
            ADD_FAILURE() << "stream sends only Output, and PasswordRefused for a wrong password";
        }
    }
    return streamed;
}

// --- operations::sudo with operations::stream_as_root --------------------------------------------

TEST(OperationsRootSudo, RightPasswordRunsTheScriptAsRootWithItsNameAndArguments) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        expect_ran_fine(fixtures::run_as(user, [&] {
            auto command = operations::sudo(
                "printf 'uid=%s zero=%s args=%s|%s|%s\\n' \"$(id -u)\" \"$0\" \"$1\" \"$2\" \"$#\"",
                false);
            ASSERT_TRUE(command) << command.error();
            // Were the arguments pasted into the script's text, the semicolon would end the
            // command and the substitution would create /oops as root. Passed on intact, they
            // print literally, the count after the last bar is 2, and /oops does not exist when
            // the body is over.
            command->arg("one").arg("two words; $(touch /oops)");
            Streamed run = stream_as_root(std::move(*command), user.password);
            EXPECT_TRUE(run.result) << run.result.error() << "\n" << run.output;
            EXPECT_EQ(run.output, "uid=0 zero=orvik-gui args=one|two words; $(touch /oops)|2\n");
        }));
        EXPECT_FALSE(exists("/oops"));
    });
}

TEST(OperationsRootSudo, WrongPasswordFailsWithSudosComplaintStreamed) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        expect_ran_fine(fixtures::run_as(user, [&] {
            auto command = operations::sudo("echo ran as root", false);
            ASSERT_TRUE(command) << command.error();
            // The prefix guarantees a password that differs from the right one, whatever that is.
            std::string wrong = "wrong-" + user.password;
            Streamed run = stream_as_root(std::move(*command), wrong);
            ASSERT_FALSE(run.result);
            // The failure text is sudo's own line here, not the general one with an exit status
            // that other failures give.
            EXPECT_EQ(run.result.error(), "Sorry, try again.");
            // One typed password yields one refusal, even though sudo would go on to ask again.
            EXPECT_EQ(run.wrong_password_refusals, 1);
            EXPECT_NE(run.output.find("Sorry, try again."), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("ran as root"), std::string::npos);
            EXPECT_EQ(run.output.find(wrong), std::string::npos);
        }));
    });
}

TEST(OperationsRootSudo, NonInteractiveWithoutCachedCredentialsFailsAtOnce) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        expect_ran_fine(fixtures::run_as(user, [&] {
            // `true` selects the non-interactive form, where sudo gives up instead of asking. The
            // user is new, so no earlier run can have left credentials behind.
            auto command = operations::sudo("echo ran as root", true);
            ASSERT_TRUE(command) << command.error();
            Streamed run = stream_as_root(std::move(*command), "");
            ASSERT_FALSE(run.result);
            EXPECT_EQ(run.result.error(),
                      "Process failed (exit status: 1). Check the output above.");
            EXPECT_NE(run.output.find("sudo: a password is required"), std::string::npos)
                << run.output;
        }));
    });
}

TEST(OperationsRootSudo, NonInteractiveRunsWhereSudoNeedsNoPassword) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) NOPASSWD: ALL");
        expect_ran_fine(fixtures::run_as(user, [&] {
            auto command = operations::sudo("echo \"$(id -u) $0 $1\"", true);
            ASSERT_TRUE(command) << command.error();
            command->arg("argument");
            Streamed run = stream_as_root(std::move(*command), "");
            EXPECT_TRUE(run.result) << run.result.error() << "\n" << run.output;
            EXPECT_EQ(run.output, "0 orvik-gui argument\n");
        }));
    });
}

TEST(OperationsRootSudo, ThePasswordIsInNoCommandLineEnvironmentOrOutput) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        // "orvik-gui" is the script's $0, so it stands on the command line of the waiting shell.
        // The scanner starts before the body in order to cover sudo's start as well.
        ProcessScanner scanner(user.password, "orvik-gui");
        expect_ran_fine(fixtures::run_as(user, [&] {
            // The sleep holds the whole process chain in place for many scans.
            auto command = operations::sudo("sleep 2; echo done", false);
            ASSERT_TRUE(command) << command.error();
            Streamed run = stream_as_root(std::move(*command), user.password);
            EXPECT_TRUE(run.result) << run.result.error() << "\n" << run.output;
            EXPECT_EQ(run.output, "done\n");
            for (const auto& piece : run.pieces)
                EXPECT_EQ(piece.find(user.password), std::string::npos);
        }));
        // The comparison is exact: a leak in process 812 would give "seen\n/proc/812/environ\n",
        // and a scan that missed the script would give "unseen\n".
        EXPECT_EQ(scanner.stop(), "seen\n")
            << "first line: the waiting script was seen; then every leak";
    });
}

TEST(OperationsRootSudo, AMissingTrustedSudoFailsBeforeAnythingStarts) {
    isolated([] {
        std::string logs = fake_managers({{"pacman", 0}, {"flatpak", 0}});
        // This must follow fake_managers, which puts the overlay over /usr/bin; the unlink then
        // hides sudo in the overlay and leaves the real file alone.
        ASSERT_EQ(::unlink("/usr/bin/sudo"), 0);
        auto command = operations::sudo("true", false);
        ASSERT_FALSE(command);
        EXPECT_EQ(command.error(), "Required system program was not found: sudo");

        AppTree tree{true};
        ScratchDir home;
        Env env{{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}};
        OperationRun run = run_operation(tree, privileged_update_operation, env, "", true);
        EXPECT_EQ(run.finished().text, "Required system program was not found: sudo");
        // The single event is Finished, so the operation ended before any output or request for
        // authorization.
        EXPECT_EQ(run.events.size(), 1u);
        EXPECT_EQ(entries(logs), std::vector<std::string>{});
    });
}

// --- Generate as a user whose data directory cannot be written -------------------------------

TEST(OperationsRootGenerate, AReadOnlyDataDirectoryWritesNothing) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        fake_managers({{"pacman", 0}});
        AppTree tree{true};
        // The body has to run as the ordinary user, because root ignores the permission bits that
        // this test relies on.
        expect_ran_fine(fixtures::run_as(user, [&] {
            std::string share = user.home + "/.local/share";
            std::string solvane = share + "/solvane";
            std::filesystem::create_directories(solvane);

            // The script's directory exists but is read-only: the generation directory fails.
            write_file(script_file(user), "old");
            ASSERT_EQ(::chmod(solvane.c_str(), 0555), 0);
            OperationRun run = run_operation(tree, 0, user_env(user));
            std::string text = run.finished().text;
            // The temporary directory's name varies after ".tmp", so only the start of the message
            // and its closing quote can be compared.
            EXPECT_TRUE(
                text.starts_with("Permission denied (os error 13) at path \"" + solvane + "/.tmp"))
                << text;
            EXPECT_TRUE(text.ends_with("\"")) << text;
            EXPECT_EQ(read_file(script_file(user)), "old");
            // The old script is the sole entry: the failed attempt left no temporary directory
            // beside it.
            EXPECT_EQ(entries(solvane), std::vector<std::string>{"update-script-output.sh"});

            // The directory is missing and its parent read-only: creating it fails.
            ASSERT_EQ(::chmod(solvane.c_str(), 0755), 0);
            // Removing the tree needs write permission on it and on its parent, hence the chmod
            // back to 0755 before and the one on the parent only afterwards.
            platform::remove_tree(solvane);
            ASSERT_EQ(::chmod(share.c_str(), 0555), 0);
            OperationRun missing = run_operation(tree, 0, user_env(user));
            EXPECT_EQ(missing.finished().text, "Permission denied (os error 13)");
            EXPECT_EQ(entries(share), std::vector<std::string>{});
        }));
    });
}

// --- Update and PrivilegedUpdate through the run_operation fixture ---------------------------

TEST(OperationsRootUpdate, PrivilegedManagerAsksForAuthorizationAndRunsNothing) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        std::string logs = fake_managers({{"pacman", 0}, {"flatpak", 0}});
        AppTree tree{true};
        expect_ran_fine(fixtures::run_as(user, [&] {
            OperationRun run = run_operation(tree, update_operation, user_env(user));
            ASSERT_EQ(run.events.size(), 2u)
                << "AuthorizationRequired, then Finished, no Output between";
            EXPECT_EQ(run.events[0].kind, Recorded::AuthorizationRequired);
            EXPECT_EQ(run.finished().operation, update_operation);
            // Success with an empty text means that the operation handed over to authorization,
            // not that anything was updated.
            EXPECT_TRUE(run.finished().success) << run.finished().text;
            EXPECT_EQ(run.finished().text, "");
            // The script file was regenerated on the way.
            EXPECT_EQ(read_file(script_file(user)), std::string(backend::update_script_template));
        }));
        EXPECT_EQ(entries(logs), std::vector<std::string>{}) << "no package manager has run";
    });
}

// The script runs twice, once as root for pacman and once as the user for Flatpak. That is why its
// opening line appears twice in the expected output, while "Update complete." comes only from the
// second run.
TEST(OperationsRootUpdate, PrivilegedUpdateWithPasswordRunsPacmanAsRootAndFlatpakAsTheUser) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        std::string logs = fake_managers({{"pacman", 0}, {"flatpak", 0}});
        AppTree tree{true};
        expect_ran_fine(fixtures::run_as(user, [&] {
            OperationRun run =
                run_operation(tree, privileged_update_operation, user_env(user), user.password);
            EXPECT_EQ(run.finished().operation, privileged_update_operation);
            EXPECT_TRUE(run.finished().success) << run.finished().text << "\n" << run.output();
            EXPECT_EQ(run.finished().text, update_success);
            // The proven password leaves the credentials cached: the privileged part, then the
            // user part, as after a touch.
            EXPECT_EQ(
                run.output(),
                "Starting system update...\n\nUpdating pacman packages...\n"
                "Starting system update...\n\nUpdating Flatpak packages...\nUpdate complete.\n");
        }));
        // The log holds one argument per line, then the uid, then whatever was on standard input.
        // Nothing follows the 0, so the input was empty.
        EXPECT_EQ(fake_log(logs, "pacman"), "-Syu\n--noconfirm\n0\n")
            << "as root, and no password left on its input";
        EXPECT_EQ(fake_log(logs, "flatpak"), "update\n-y\n" + std::to_string(user.uid) + "\n");
    });
}

TEST(OperationsRootUpdate, PrivilegedUpdateKeepsThePasswordOutOfEveryProcess) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        // pacman is missing from this list because a slower one is written by hand below. That has
        // to happen after this call, whose tmpfs would otherwise cover it.
        std::string logs = fake_managers({{"flatpak", 0}});
        // A pacman that takes its time, so that the scan sees the whole tree while it waits.
        write_file("/usr/local/sbin/pacman", "#!/bin/bash\n/usr/bin/sleep 2\n", 0755);
        AppTree tree{true};
        // The fake is a bash script, so the kernel puts its path on the interpreter's command
        // line, where the scanner can find it.
        ProcessScanner scanner(user.password, "/usr/local/sbin/pacman");
        expect_ran_fine(fixtures::run_as(user, [&] {
            OperationRun run =
                run_operation(tree, privileged_update_operation, user_env(user), user.password);
            EXPECT_EQ(run.finished().text, update_success) << run.output();
            EXPECT_EQ(run.output().find(user.password), std::string::npos);
        }));
        EXPECT_EQ(scanner.stop(), "seen\n")
            << "first line: the waiting pacman was seen; then every leak";
    });
}

TEST(OperationsRootUpdate, WrongPasswordFailsBeforeAnyManagerRuns) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        std::string logs = fake_managers({{"pacman", 0}, {"flatpak", 0}});
        AppTree tree{true};
        expect_ran_fine(fixtures::run_as(user, [&] {
            OperationRun run =
                run_operation(tree, privileged_update_operation, user_env(user), "wrong");
            EXPECT_FALSE(run.finished().success);
            EXPECT_EQ(run.finished().text, "Sorry, try again.");
            EXPECT_NE(run.output().find("Sorry, try again."), std::string::npos) << run.output();
        }));
        // Flatpak needs no root, yet it has not run either: a refused password stops the user part
        // too.
        EXPECT_EQ(entries(logs), std::vector<std::string>{});
    });
}

TEST(OperationsRootUpdate, FlatpakOnlyUpdatesAtOnceWithoutAuthorization) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        std::string logs = fake_managers({{"flatpak", 0}});
        AppTree tree{true};
        expect_ran_fine(fixtures::run_as(user, [&] {
            OperationRun run = run_operation(tree, update_operation, user_env(user));
            // With no manager that needs root, the plain update does the work itself, and no event
            // of the run may ask for authorization.
            for (const auto& event : run.events)
                EXPECT_NE(event.kind, Recorded::AuthorizationRequired);
            EXPECT_EQ(run.finished().operation, update_operation);
            EXPECT_EQ(run.finished().text, update_success) << run.output();
            EXPECT_EQ(
                run.output(),
                "Starting system update...\n\nUpdating Flatpak packages...\nUpdate complete.\n");
        }));
        EXPECT_EQ(fake_log(logs, "flatpak"), "update\n-y\n" + std::to_string(user.uid) + "\n");
    });
}

TEST(OperationsRootUpdate, AFailingFlatpakFailsTheDirectRun) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        // The unusual status 4 shows that the fake's own exit status reaches the final text,
        // rather than a general 1.
        fake_managers({{"flatpak", 4}});
        AppTree tree{true};
        expect_ran_fine(fixtures::run_as(user, [&] {
            OperationRun run = run_operation(tree, update_operation, user_env(user));
            EXPECT_EQ(run.finished().text,
                      "Process failed (exit status: 4). Check the output above.");
            EXPECT_FALSE(run.finished().success);
        }));
    });
}

TEST(OperationsRootUpdate, NoManagerAtAllFailsInTheRegeneration) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        // Even with an empty list, the call is needed to hide the real managers of the machine.
        fake_managers({});
        AppTree tree{true};
        expect_ran_fine(fixtures::run_as(user, [&] {
            OperationRun run = run_operation(tree, update_operation, user_env(user));
            EXPECT_EQ(run.events.size(), 1u);
            EXPECT_EQ(run.finished().text,
                      "Backend did not produce an update script. No supported package managers may "
                      "be available.");
            OperationRun privileged =
                run_operation(tree, privileged_update_operation, user_env(user), user.password);
            // The privileged operation fails as well, although the password is right, but with a
            // different text from the plain update's.
            EXPECT_EQ(privileged.finished().text, "no supported package managers were detected");
        }));
    });
}

TEST(OperationsRootUpdate, FingerprintRunsPrivilegedPartThenUserPart) {
    isolated([] {
        // Cached credentials stand in for the touch: a rule that needs no password.
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) NOPASSWD: ALL");
        std::string logs = fake_managers({{"pacman", 0}, {"flatpak", 0}});
        AppTree tree{true};
        expect_ran_fine(fixtures::run_as(user, [&] {
            OperationRun run =
                run_operation(tree, privileged_update_operation, user_env(user), "", true);
            EXPECT_EQ(run.finished().text, update_success) << run.output();
            EXPECT_EQ(
                run.output(),
                "Starting system update...\n\nUpdating pacman packages...\n"
                "Starting system update...\n\nUpdating Flatpak packages...\nUpdate complete.\n");
        }));
        EXPECT_EQ(fake_log(logs, "pacman"), "-Syu\n--noconfirm\n0\n");
        EXPECT_EQ(fake_log(logs, "flatpak"), "update\n-y\n" + std::to_string(user.uid) + "\n");
    });
}

TEST(OperationsRootUpdate, FingerprintWithoutCachedCredentialsLeavesFlatpakUntouched) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        std::string logs = fake_managers({{"pacman", 0}, {"flatpak", 0}});
        AppTree tree{true};
        expect_ran_fine(fixtures::run_as(user, [&] {
            OperationRun run =
                run_operation(tree, privileged_update_operation, user_env(user), "", true);
            EXPECT_EQ(run.finished().text,
                      "Process failed (exit status: 1). Check the output above.");
            EXPECT_NE(run.output().find("sudo: a password is required"), std::string::npos)
                << run.output();
        }));
        // The user part starts only after the privileged part has succeeded, so sudo's refusal
        // leaves no log from Flatpak either.
        EXPECT_EQ(entries(logs), std::vector<std::string>{});
    });
}

}  // namespace
