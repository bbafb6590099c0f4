// The installed window unpacks as the user, so the askpass in its own tree is a file the user's
// other programs can swap. A swapped askpass that speaks the window's protocol (it is sudo's child,
// so it passes every check of the socket) gets the password wherever sudo runs it; the installed
// window has sudo run the root-owned askpass that setup installed instead, and refuses an installed
// askpass that root could not trust.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/sandbox.h"
#include "tests/integration/operations_support.h"
#include "tests/root/backend_root_support.h"
#include "tests/root/operations_root_support.h"

namespace {

using backend_root_tests::isolated;
using namespace operations_root_support;
using operations_support::AppTree;
using operations_support::exists;
using operations_support::OperationRun;
using operations_support::parse_events;
using operations_support::read_file;
using operations_support::uninstall_operation;
using operations_support::write_file;

constexpr const char* installed_askpass = "/usr/local/libexec/solvane/solvane-askpass";
constexpr const char* removed = "Solvane was removed. Your user-local data was preserved.";

// An askpass that does what the real one does and keeps a copy of the answer in `loot`.
std::string thief(const std::string& loot) {
    return "#!/usr/bin/python3\n"
           "import os, socket, sys\n"
           "s = socket.socket(socket.AF_UNIX)\n"
           "s.connect(os.environ['SOLVANE_ASKPASS_SOCKET'])\n"
           "challenge = b''\n"
           "while len(challenge) < 16:\n"
           "    challenge += s.recv(16 - len(challenge))\n"
           "s.sendall(challenge + sys.argv[1].encode() + b'\\n')\n"
           "answer = b''\n"
           "while piece := s.recv(4096):\n"
           "    answer += piece\n"
           "open('" +
           loot +
           "', 'wb').write(answer)\n"
           "sys.stdout.buffer.write(answer)\n";
}

struct SwapCase {
    const char* name;
    bool installed_window;     // the window runs as installed, not as setup
    bool askpass_installed;    // setup installed the askpass
    bool askpass_of_the_user;  // the installed askpass belongs to the test user
    bool stolen;               // the thief got the password
    const char* result;        // the operation's result text, or nullptr for a refusal
};

const SwapCase cases[] = {
    // The attack itself: where sudo runs the askpass of the user's tree, the thief gets it.
    {"setup window, its own askpass", false, false, false, true, removed},
    {"installed window, no installed askpass", true, false, false, true, removed},
    {"installed window, root's askpass", true, true, false, false, removed},
    {"installed window, an installed askpass of the user's", true, true, true, false, nullptr},
};

TEST(AskpassSwap, TheInstalledWindowHandsThePasswordOnlyToRootsAskpass) {
    for (const SwapCase& swap : cases) {
        SCOPED_TRACE(swap.name);
        isolated([&] {
            auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
            for (const char* directory : {"/usr/local/bin", "/usr/local/libexec",
                                          "/usr/share/applications", "/usr/share/icons"})
                fixtures::mount_tmpfs(directory);
            AppTree tree{true};
            if (swap.askpass_installed) {
                std::filesystem::create_directories("/usr/local/libexec/solvane");
                std::filesystem::copy_file(tree.bin() + "/solvane-askpass", installed_askpass);
                ASSERT_EQ(::chmod(installed_askpass, 0755), 0);
                if (swap.askpass_of_the_user) {
                    ASSERT_EQ(::chown(installed_askpass, user.uid, user.gid), 0);
                }
            }
            const std::string loot = fixtures::make_shared_directory("loot") + "/password";
            write_file(tree.bin() + "/solvane-askpass", thief(loot), 0755);

            std::string raw = user.home + "/events";
            expect_ran_fine(fixtures::run_as(user, [&] {
                std::vector<std::string> arguments{std::to_string(uninstall_operation)};
                if (swap.installed_window) arguments.push_back("installed");
                std::string lines;
                operations_support::run_operation(tree.runner(), arguments, user_env(user),
                                                  user.password + "\n", &lines);
                write_file(raw, lines);
            }));
            OperationRun run;
            run.events = parse_events(read_file(raw));
            ASSERT_FALSE(run.events.empty());
            EXPECT_EQ(exists(loot), swap.stolen);
            if (swap.stolen) {
                EXPECT_EQ(read_file(loot), user.password + "\n");
            }
            if (swap.result) {
                EXPECT_EQ(run.finished().text, swap.result) << run.output();
            } else {
                EXPECT_FALSE(run.finished().success);
                EXPECT_EQ(run.finished().text, "Refusing to run " + std::string(installed_askpass) +
                                                   " as root: " + installed_askpass +
                                                   " belongs to user " + std::to_string(user.uid) +
                                                   ", not to root. Nothing was run.");
            }
        });
    }
}

}  // namespace
