// What the update script would start by name must pass the same trust test as what detection
// accepts: an untrusted first match along the script's PATH stops the update before anyone is
// asked for a password, and nothing runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/fixtures/sandbox.h"
#include "tests/integration/operations_support.h"
#include "tests/root/backend_root_support.h"
#include "tests/root/operations_root_support.h"

namespace {

using namespace operations_support;
using namespace operations_root_support;
using backend_root_tests::isolated;

// Bare numeric ids are enough: chown takes them without any matching account.
constexpr uid_t another_user = 12345;
constexpr gid_t staff = 50;

// Compared whole with each event's text, so any change to the program's wording has to be made
// here too.
std::string untrusted_text(const std::string& path) {
    return "The update script would run the untrusted program " + path +
           " (it must belong to the owner of its folder, and neither may be writable by group or "
           "others). Nothing was run.";
}

// One way to break the ownership rule. The refusal must name untrusted_path, so it has to be the
// very file that plant makes untrusted.
struct Planted {
    const char* name;
    // Lays the untrusted program out after the fakes exist; `logs` is where fakes log.
    std::function<void(const std::string& logs)> plant;
    const char* untrusted_path;
};

const Planted cases[] = {
    {"a foreign pacman in a group-writable root:staff folder, a trusted dnf further on",
     [](const std::string& logs) {
         ASSERT_EQ(::chown("/usr/local/sbin", 0, staff), 0);
         // The 020 bit in 02775 makes the folder group-writable, which breaks the rule whoever
         // owns the file in it.
         ASSERT_EQ(::chmod("/usr/local/sbin", 02775), 0);
         fixtures::write_fake_tool("/usr/local/sbin", "pacman", logs);
         ASSERT_EQ(::chown("/usr/local/sbin/pacman", another_user, staff), 0);
         // With dnf also present, a search that skipped the bad pacman and settled on the next
         // manager would not give the expected message.
         fixtures::write_fake_tool("/usr/bin", "dnf", logs);
     },
     "/usr/local/sbin/pacman"},
    {"an apt owned by another user than its folder",
     [](const std::string& logs) {
         fixtures::write_fake_tool("/usr/local/sbin", "apt", logs);
         // Only the ownership changes here; the case after next does the opposite and changes only
         // the mode.
         ASSERT_EQ(::chown("/usr/local/sbin/apt", another_user, another_user), 0);
     },
     "/usr/local/sbin/apt"},
    {"a sudo planted ahead of the trusted one",
     [](const std::string& logs) {
         fixtures::write_fake_tool("/usr/local/sbin", "sudo", logs);
         ASSERT_EQ(::chown("/usr/local/sbin/sudo", another_user, another_user), 0);
     },
     "/usr/local/sbin/sudo"},
    {"a group-writable bash ahead of the trusted one",
     [](const std::string& logs) {
         fixtures::write_fake_tool("/usr/local/sbin", "bash", logs);
         // 0775 adds group write (020) and leaves the owner alone, so the mode by itself must be
         // enough for a refusal.
         ASSERT_EQ(::chmod("/usr/local/sbin/bash", 0775), 0);
     },
     "/usr/local/sbin/bash"},
};

TEST(UntrustedScriptPrograms, AnUntrustedFirstMatchStopsTheUpdateBeforeAnyPasswordAndRunsNothing) {
    for (const auto& planted : cases) {
        // A sandbox per case keeps one case's planted programs and changed folder modes from
        // reaching the next.
        isolated([&] {
            SCOPED_TRACE(planted.name);
            // With NOPASSWD, sudo itself would let the run through, so a refusal cannot be put
            // down to a rejected password.
            auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) NOPASSWD: ALL");
            std::string logs = fake_managers({{"flatpak", 0}});
            planted.plant(logs);
            AppTree tree{true};
            // Kept out of the logs folder, which must still be empty at the end.
            std::string raw = user.home + "/events";
            expect_ran_fine(fixtures::run_as(user, [&] {
                std::string update, privileged;
                run_operation(tree.runner(), {std::to_string(update_operation)}, user_env(user), "",
                              &update);
                // The password is supplied here, unlike in the plain update above, yet the outcome
                // must be the same.
                run_operation(tree.runner(), {std::to_string(privileged_update_operation)},
                              user_env(user), user.password + "\n", &privileged);
                write_file(raw, update + privileged);
            }));
            auto events = parse_events(read_file(raw));
            // Two operations with one event each make 2; a single extra event, such as a line of
            // output, would make it 3.
            ASSERT_EQ(events.size(), 2u) << "one Finished per operation, nothing before it";
            for (const auto& event : events) {
                EXPECT_EQ(event.kind, Recorded::Finished);
                EXPECT_FALSE(event.success);
                EXPECT_EQ(event.text, untrusted_text(planted.untrusted_path));
            }
            EXPECT_EQ(entries(logs), std::vector<std::string>{})
                << "no manager, sudo or bash stand-in ran";
        });
    }
}

}  // namespace
