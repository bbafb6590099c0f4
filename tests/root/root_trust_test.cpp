// What root runs must be beyond every other user's reach: a program of another user, one found
// through a folder that someone else could change, or a folder on root's search path where anyone
// could put a program ahead of the system's stops the operation before anything runs, even where
// sudo needs no password, with a text that names the program and why.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mounts.h"
#include "platform/process.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/sandbox.h"
#include "tests/integration/operations_support.h"
#include "tests/root/backend_root_support.h"
#include "tests/root/operations_root_support.h"

namespace {

using namespace operations_support;
using namespace operations_root_support;
using backend_root_tests::isolated;

constexpr uid_t nobody = 65534;
constexpr uid_t another_user = 12345;

struct Planted {
    const char* name;
    std::vector<int> operations;
    // Lays the set-up out once the stand-ins' log folder `logs` exists.
    std::function<void(const std::string& logs)> plant;
    // The refusal each operation finishes with.
    std::function<std::string(int operation)> refusal;
};

// A stand-in called `name` in `folder` that belongs to `owner`, as its folder does: the test
// detection uses lets it pass.
void owned_stand_in(const std::string& folder, const std::string& name, uid_t owner,
                    const std::string& logs) {
    fixtures::write_fake_tool(folder, name, logs);
    ASSERT_EQ(::chown((folder + "/" + name).c_str(), owner, owner), 0);
    ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
}

std::string refusal(const std::string& name, const std::string& why) {
    return "Refusing to run " + name + " as root: " + why + ". Nothing was run.";
}

std::string elsewhere() { return fixtures::scratch_directory() + "/elsewhere"; }

const Planted cases[] = {
    {"an install of nobody's in a folder of nobody's",
     {install_operation},
     [](const std::string& logs) { owned_stand_in("/usr/local/sbin", "install", nobody, logs); },
     [](int) {
         return refusal("install", "the folder /usr/local/sbin belongs to user 65534, not to root");
     }},
    {"an rm of nobody's in a folder of nobody's",
     {uninstall_operation},
     [](const std::string& logs) { owned_stand_in("/usr/local/sbin", "rm", nobody, logs); },
     [](int) {
         return refusal("rm", "the folder /usr/local/sbin belongs to user 65534, not to root");
     }},
    {"a pacman of nobody's in a folder of nobody's",
     {update_operation, privileged_update_operation},
     [](const std::string& logs) { owned_stand_in("/usr/local/sbin", "pacman", nobody, logs); },
     [](int) {
         return refusal("pacman", "the folder /usr/local/sbin belongs to user 65534, not to root");
     }},
    {"a link in root's folder to another user's pacman",
     {update_operation, privileged_update_operation},
     [](const std::string& logs) {
         owned_stand_in(elsewhere(), "pacman", another_user, logs);
         std::filesystem::create_symlink(elsewhere() + "/pacman", "/usr/local/sbin/pacman");
     },
     [](int) {
         return refusal("pacman", elsewhere() + "/pacman belongs to user 12345, not to root");
     }},
    {"an empty world-writable folder on root's search path, ahead of the managers and tools",
     {update_operation, privileged_update_operation, install_operation, uninstall_operation},
     [](const std::string& logs) {
         fixtures::write_fake_tool("/usr/local/sbin", "pacman", logs);
         fixtures::mount_tmpfs("/usr/local/bin");
         ASSERT_EQ(::chmod("/usr/local/bin", 0777), 0);
     },
     [](int operation) {
         std::string name = operation == install_operation     ? "install"
                            : operation == uninstall_operation ? "rm"
                                                               : "apt";
         return refusal(name,
                        "the folder /usr/local/bin is writable by group or others, so "
                        "another " +
                            name + " could be put there and run instead");
     }},
};

// Runs each of `planted`'s operations as `user`, with no password needed, so that only the trust
// test stands between the plant and root; each must end with the plant's refusal, no stand-in run.
void expect_refused(const fixtures::TestUser& user, const Planted& planted) {
    SCOPED_TRACE(planted.name);
    std::string logs = fake_managers({});
    for (const char* directory : {"/usr/share/applications", "/usr/share/icons"})
        fixtures::mount_tmpfs(directory);
    planted.plant(logs);
    AppTree tree{true};
    give_payload(tree);
    std::string raw = user.home + "/events";
    expect_ran_fine(fixtures::run_as(user, [&] {
        std::string lines;
        for (int operation : planted.operations) {
            std::string events;
            run_operation(tree.runner(), {std::to_string(operation)}, user_env(user),
                          user.password + "\n", &events);
            lines += events;
        }
        write_file(raw, lines);
    }));
    auto events = parse_events(read_file(raw));
    ASSERT_EQ(events.size(), planted.operations.size())
        << "one Finished per operation, nothing before it";
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, Recorded::Finished);
        EXPECT_FALSE(events[i].success);
        EXPECT_EQ(events[i].text, planted.refusal(planted.operations[i]));
    }
    EXPECT_EQ(entries(logs), std::vector<std::string>{}) << "no stand-in ran";
    EXPECT_FALSE(exists("/usr/local/bin/solvane.AppImage"));
}

TEST(RootTrust, AnythingRootWouldRunThatOthersCouldChangeStopsTheOperationBeforeItStarts) {
    for (const auto& planted : cases)
        isolated([&] {
            expect_refused(fixtures::add_sudo_user("ALL=(ALL:ALL) NOPASSWD: ALL"), planted);
        });
}

// Debian's /dev/fuse is open to every user, which bindfs's libfuse 2 needs for a user's mount;
// where a machine keeps it root's alone, a node like Debian's is laid over it in this namespace.
void users_may_open_fuse() {
    const std::string devices = fixtures::scratch_directory() + "/devices";
    fixtures::mount_tmpfs(devices);
    const std::string node = devices + "/fuse";
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(10, 229)), 0);
    ASSERT_EQ(::chmod(node.c_str(), 0666), 0);
    ASSERT_EQ(::mount(node.c_str(), "/dev/fuse", nullptr, MS_BIND, nullptr), 0);
}

// A user who may write a folder on root's search path mounts its own folder over it with bindfs,
// which reports the user's files as root's (user_allow_other lets root see the mount, as it must
// for sudo to run from it). The owners stat() reports are the FUSE daemon's word: refused.
TEST(RootTrust, AProgramOnAFuseFileSystemThatShowsItAsRootsIsRefused) {
    if (!exists("/usr/bin/bindfs") || !exists("/dev/fuse")) {
        if (fixtures::in_ci()) FAIL() << "bindfs or /dev/fuse is missing";
        GTEST_SKIP() << "bindfs or /dev/fuse is missing";
    }
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) NOPASSWD: ALL");
        std::ofstream("/etc/fuse.conf") << "user_allow_other\n";
        users_may_open_fuse();
        std::optional<platform::Child> bindfs;
        const Planted planted{
            "a pacman of the user's, shown as root's through bindfs",
            {update_operation, privileged_update_operation},
            [&](const std::string& logs) {
                const std::string own = user.home + "/bin";
                owned_stand_in(own, "pacman", user.uid, logs);
                fixtures::mount_tmpfs("/usr/local/sbin");
                ASSERT_EQ(::chown("/usr/local/sbin", user.uid, user.gid), 0);
                platform::Command mount("/usr/bin/setpriv");
                mount.args = {"--reuid=" + std::to_string(user.uid),
                              "--regid=" + std::to_string(user.gid),
                              "--clear-groups",
                              "--",
                              "/usr/bin/bindfs",
                              "-f",
                              "-u",
                              "root",
                              "-g",
                              "root",
                              "-p",
                              "0755",
                              "-o",
                              "allow_other",
                              own,
                              "/usr/local/sbin"};
                mount.streams(platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null);
                auto started = platform::spawn(mount);
                ASSERT_TRUE(started) << started.error();
                bindfs.emplace(std::move(*started));
                // Until the mount is there, or bindfs has given up.
                for (;;) {
                    auto mounted = platform::file_system_of("/usr/local/sbin");
                    if (mounted && mounted->type.starts_with("fuse")) break;
                    ASSERT_FALSE(bindfs->try_wait().value_or(std::nullopt)) << "bindfs ended";
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                struct stat status {};
                ASSERT_EQ(::stat("/usr/local/sbin/pacman", &status), 0);
                ASSERT_EQ(status.st_uid, 0u) << "bindfs shows the user's pacman as root's";
            },
            [](int) {
                return refusal("pacman",
                               "the folder /usr/local/sbin lies on a FUSE file system "
                               "(fuse on /usr/local/sbin), whose owners and modes its "
                               "daemon makes up");
            }};
        expect_refused(user, planted);
        ASSERT_TRUE(bindfs);
        EXPECT_EQ(::umount2("/usr/local/sbin", MNT_DETACH), 0);
        (void)bindfs->wait();
    });
}

}  // namespace
