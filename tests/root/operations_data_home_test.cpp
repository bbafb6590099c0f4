// Generate for a user whose environment names no absolute home (HOME unset, empty or relative,
// XDG_DATA_HOME relative), started in some other working directory: the script goes to the data
// directory under the account's home from the password database, as the backend and the window
// both see it; nothing is written in the installation root or the working directory. An account
// without a home directory gets a clear failure and nothing is written at all.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/sandbox.h"
#include "tests/integration/operations_support.h"

namespace {

using namespace operations_support;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr int generate_operation = 0;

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

}  // namespace
