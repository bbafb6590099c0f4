// Started from a terminal, the operations share nothing with it: while a root run is under way,
// another shell of the same terminal session never gains root through sudo, and Ctrl+C in the
// terminal cuts no root transaction. script(1) gives the session its terminal, as a terminal
// emulator would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/fixtures/fprint_sudo_pam.h"
#include "tests/fixtures/sandbox.h"
#include "tests/integration/operations_support.h"
#include "tests/root/backend_root_support.h"
#include "tests/root/operations_root_support.h"

namespace {

using namespace operations_support;
using namespace operations_root_support;
using backend_root_tests::isolated;

// The terminal session's shell: starts the operation in the background, asks sudo for root while
// the stand-in pacman holds the root run open, sends the terminal's Ctrl+C to the foreground
// process group (its own, which ignores it), lets pacman finish, and asks once more at the end.
std::string terminal_session(const std::string& runner, const std::string& mode,
                             const std::string& logs) {
    return "trap '' INT\n"
           "printf '%s\\n' \"$TEST_PASSWORD\" | '" +
           runner + "' " + std::to_string(privileged_update_operation) + " " + mode + " > '" +
           logs +
           "/events' &\n"
           "operation=$!\n"
           "until [[ -e '" +
           logs +
           "/pacman.started' ]]; do\n"
           "    kill -0 \"$operation\" 2>/dev/null || break\n"
           "    /usr/bin/sleep 0.05\n"
           "done\n"
           "for attempt in 1 2 3 4 5; do\n"
           "    /usr/bin/sudo -n true 2>/dev/null && echo granted || echo refused\n"
           "done > '" +
           logs +
           "/sibling-during'\n"
           "stat=$(</proc/$$/stat); fields=(${stat##*) })\n"
           "kill -INT -- \"-${fields[5]}\"\n"
           "touch '" +
           logs +
           "/release'\n"
           "wait \"$operation\"\n"
           "/usr/bin/sudo -n true 2>/dev/null && echo granted > '" +
           logs + "/sibling-after' || echo refused > '" + logs + "/sibling-after'\n";
}

TEST(TerminalLaunch, ASiblingShellGainsNoRootAndCtrlCCutsNoRootRun) {
    // A typed password, and a touch whose validation leaves credentials cached for the run.
    for (const std::string mode : {"", "touch"}) {
        isolated([&] {
            SCOPED_TRACE(mode.empty() ? "password" : mode);
            auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
            if (mode == "touch")
                fixtures::add_sudo_pam_lines("auth sufficient pam_exec.so quiet /usr/bin/true\n");
            std::string logs = fake_managers({{"flatpak", 0}});
            write_file("/usr/local/sbin/pacman",
                       "#!/bin/bash\n"
                       "touch '" +
                           logs +
                           "/pacman.started'\n"
                           "until [[ -e '" +
                           logs +
                           "/release' ]]; do /usr/bin/sleep 0.05; done\n"
                           "/usr/bin/id -u > '" +
                           logs + "/pacman.finished'\n",
                       0755);
            AppTree tree{true};
            write_file(logs + "/session.sh", terminal_session(tree.runner(), mode, logs), 0644);

            expect_ran_fine(fixtures::run_as(user, [&] {
                platform::Command terminal("/usr/bin/script");
                // exec: script(1) starts $SHELL -c, and a dash there would stay the foreground
                // group's leader and take the Ctrl+C itself.
                terminal.args = {"-qec", "exec /usr/bin/bash " + logs + "/session.sh", "/dev/null"};
                for (const auto& [name, value] : user_env(user)) terminal.env(name, value);
                terminal.env("TEST_PASSWORD", user.password);
                terminal.stdin_mode = platform::Stdio::Null;
                auto ran = platform::run_collect(terminal);
                ASSERT_TRUE(ran) << ran.error();
                EXPECT_TRUE(platform::exited_successfully(ran->wait_status))
                    << platform::exit_status_text(ran->wait_status) << "\n"
                    << ran->standard_output << ran->standard_error;
            }));

            EXPECT_EQ(read_file(logs + "/sibling-during"),
                      "refused\nrefused\nrefused\nrefused\nrefused\n");
            EXPECT_EQ(read_file(logs + "/sibling-after"), "refused\n");
            EXPECT_EQ(read_file(logs + "/pacman.finished"), "0\n")
                << "the root run went on to its end through Ctrl+C";
            OperationRun run;
            run.events = parse_events(read_file(logs + "/events"));
            ASSERT_FALSE(run.events.empty());
            EXPECT_EQ(run.finished().text, "Update completed successfully.") << run.output();
        });
    }
}

}  // namespace
