// Generate for a user whose environment names no absolute home (HOME unset, empty or relative,
// XDG_DATA_HOME relative), started in some other working directory: the script goes to the data
// directory under the account's home from the password database, as the backend and the window
// both see it; nothing is written in the installation root or the working directory. An account
// without a home directory gets a clear failure and nothing is written at all. A data directory
// shared with another user is used only where every folder is the user's own: a folder or a
// symbolic link of the other user on the way is refused with a text that names it, and nothing is
// written.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/sandbox.h"
#include "tests/integration/operations_support.h"

namespace {

using namespace operations_support;
using Env = std::vector<std::pair<std::string, std::string>>;

// A backend that writes a script where it is told, and notes the directory it ran in.
constexpr std::string_view writing_backend =
    "pwd -P > \"$(dirname \"$SOLVANE_SCRIPT_OUTPUT\")/../backend-ran-in\"\n"
    "printf new > \"$SOLVANE_SCRIPT_OUTPUT\"";

struct HomeCase {
    const char* name;
    std::optional<std::string> home;
    std::optional<std::string> xdg_data_home;
};

// The environment of a desktop session of `user` without the given variables' usual values.
Env session_environment(const fixtures::TestUser& user, const HomeCase& c) {
    Env env{{"USER", user.name}, {"LOGNAME", user.name}, {"PATH", "/usr/bin:/bin"}};
    if (c.home) env.emplace_back("HOME", *c.home);
    if (c.xdg_data_home) env.emplace_back("XDG_DATA_HOME", *c.xdg_data_home);
    return env;
}

TEST(OperationsDataHome, WithoutAnAbsoluteHomeTheScriptGoesUnderTheAccountsHome) {
    const auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
    AppTree tree{false};
    tree.fake_backend(writing_backend);
    // An installation the user could write into, as an unpacked image is: nothing may land there.
    ASSERT_EQ(::chown(tree.root().c_str(), user.uid, user.gid), 0);
    const std::vector<std::string> tree_entries = entries(tree.root());
    const HomeCase cases[] = {
        {"HOME unset", std::nullopt, std::nullopt},
        {"HOME empty", "", std::nullopt},
        {"HOME relative", "home", std::nullopt},
        {"HOME and XDG_DATA_HOME relative", ".", "data"},
    };
    const std::string data = user.home + "/.local/share/solvane";
    for (const HomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::remove_tree(user.home + "/.local");
        ScratchDir elsewhere;
        ASSERT_EQ(::chown(elsewhere.path().c_str(), user.uid, user.gid), 0);
        const int status = fixtures::run_as(user, [&] {
            ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
            OperationRun run =
                run_operation(tree, generate_operation, session_environment(user, c));
            EXPECT_TRUE(run.finished().success) << run.finished().text;
        });
        EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
        EXPECT_EQ(read_file(data + "/update-script-output.sh"), "new");
        EXPECT_EQ(entries(data),
                  (std::vector<std::string>{"backend-ran-in", "update-script-output.sh"}));
        EXPECT_EQ(read_file(data + "/backend-ran-in"),
                  *platform::canonical_path(tree.root()) + "\n");
        EXPECT_EQ(entries(tree.root()), tree_entries);
        EXPECT_EQ(entries(elsewhere.path()), std::vector<std::string>{});
    }
}

TEST(OperationsDataHome, AnAccountWithoutAHomeFailsClearlyAndWritesNothing) {
    // A uid that the password database does not know, as in a container started with any uid.
    uid_t unknown = 64999;
    while (::getpwuid(unknown)) --unknown;
    ScratchDir elsewhere;
    ASSERT_EQ(::chown(elsewhere.path().c_str(), unknown, unknown), 0);
    const fixtures::TestUser nobody_known{"unlisted", unknown, unknown, elsewhere.path(), ""};
    AppTree tree{false};
    tree.fake_backend(writing_backend);
    ASSERT_EQ(::chown(tree.root().c_str(), unknown, unknown), 0);
    const std::vector<std::string> tree_entries = entries(tree.root());

    for (const HomeCase& c : {HomeCase{"HOME unset", std::nullopt, std::nullopt},
                              HomeCase{"HOME relative", "home", "data"}}) {
        SCOPED_TRACE(c.name);
        const int status = fixtures::run_as(nobody_known, [&] {
            OperationRun run =
                run_operation(tree, generate_operation, session_environment(nobody_known, c));
            EXPECT_FALSE(run.finished().success);
            EXPECT_EQ(run.finished().text,
                      "Cannot find your home directory: HOME is not an absolute path and your "
                      "account has no absolute home directory");
        });
        EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
        EXPECT_EQ(entries(tree.root()), tree_entries);
        EXPECT_EQ(entries(elsewhere.path()), std::vector<std::string>{});
    }
}

// A data directory that another user could plant things in: `prepare` lays out the folders of
// `data_home` (below `shared`, a folder everyone may write in, as /tmp), owned as the case says.
struct SharedDataCase {
    const char* name;
    std::string data_home;
    std::function<void()> prepare;
    std::string refusal;  // the failure text; empty when the script is written
    std::string script;   // where the script lands when it is written
};

void make_folder(const std::string& path, const fixtures::TestUser& owner, mode_t mode = 0755) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chown(path.c_str(), owner.uid, owner.gid), 0) << path;
}

void make_link(const std::string& path, const std::string& target, uid_t owner) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

std::string link_refusal(const std::string& folder, const fixtures::TestUser& owner) {
    return "The folder \"" + folder + "\" is a symbolic link that belongs to another user (" +
           owner.name + "), who could point it at any folder; only folders of your own are used.";
}

TEST(OperationsDataHome, ASharedDataDirectoryIsUsedOnlyThroughFoldersOfTheUsersOwn) {
    const auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
    const auto intruder = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
    const std::string ssh = user.home + "/.ssh";
    make_folder(ssh, user, 0700);
    const std::string shared = fixtures::make_shared_directory("shared");
    AppTree tree{false};
    tree.fake_backend("printf new > \"$SOLVANE_SCRIPT_OUTPUT\"");
    const fixtures::TestUser root{"root", 0, 0, "/root", ""};

    const SharedDataCase cases[] = {
        {"the other user's link as the script's folder, to the user's ~/.ssh", shared + "/data-1",
         [&] {
             make_folder(shared + "/data-1", user, 0777);
             make_link(shared + "/data-1/solvane", ssh, intruder.uid);
         },
         link_refusal(shared + "/data-1/solvane", intruder), ""},
        {"the other user's link as the data directory, named with a final slash",
         shared + "/data-2/", [&] { make_link(shared + "/data-2", ssh, intruder.uid); },
         link_refusal(shared + "/data-2", intruder), ""},
        {"the other user's link above the data directory", shared + "/link-3/.ssh",
         [&] { make_link(shared + "/link-3", user.home, intruder.uid); },
         link_refusal(shared + "/link-3", intruder), ""},
        {"a folder of the other user as the data directory", shared + "/data-4",
         [&] { make_folder(shared + "/data-4", intruder, 0777); },
         "The folder \"" + shared + "/data-4\" belongs to another user (" + intruder.name +
             "); only folders of your own are used.",
         ""},
        {"a folder of root as the script's folder", shared + "/data-5",
         [&] {
             make_folder(shared + "/data-5", user);
             make_folder(shared + "/data-5/solvane", root, 0777);
         },
         "The folder \"" + shared +
             "/data-5/solvane\" belongs to another user (root); only folders of your own are used.",
         ""},
        {"root's link to a folder of the user", shared + "/data-6",
         [&] {
             make_folder(user.home + "/data-6", user);
             make_link(shared + "/data-6", user.home + "/data-6", 0);
         },
         "", user.home + "/data-6/solvane/update-script-output.sh"},
        {"the user's own link as the script's folder", user.home + "/data-7",
         [&] {
             make_folder(user.home + "/data-7", user);
             make_folder(user.home + "/scripts-7", user);
             make_link(user.home + "/data-7/solvane", user.home + "/scripts-7", user.uid);
         },
         "", user.home + "/scripts-7/update-script-output.sh"},
    };
    for (const SharedDataCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        const int status = fixtures::run_as(user, [&] {
            Env env{{"HOME", user.home}, {"XDG_DATA_HOME", c.data_home}, {"PATH", "/usr/bin:/bin"}};
            OperationRun run = run_operation(tree, generate_operation, env);
            EXPECT_EQ(run.finished().success, c.refusal.empty());
            EXPECT_EQ(run.finished().text, c.refusal.empty()
                                               ? "The update script was generated successfully."
                                               : c.refusal);
        });
        EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
        if (!c.script.empty()) {
            EXPECT_EQ(read_file(c.script), "new");
        }
        EXPECT_EQ(entries(ssh), std::vector<std::string>{}) << "written into ~/.ssh";
    }
}

}  // namespace
