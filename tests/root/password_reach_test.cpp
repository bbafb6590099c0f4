// Where a typed password goes, under every sudo set-up: real sudo, a throwaway user, and
// stand-ins for everything that sudo or the update script starts, each recording its standard
// input. The password must reach sudo's password read and nothing else, and the operations must
// end with the texts they always had.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "gui/operations/privileged.h"
#include "tests/fixtures/fprint_sudo_pam.h"
#include "tests/fixtures/sandbox.h"
#include "tests/integration/operations_support.h"
#include "tests/root/backend_root_support.h"
#include "tests/root/operations_root_support.h"

namespace {

using namespace operations_support;
using namespace operations_root_support;
using backend_root_tests::isolated;

constexpr const char* image = "/usr/local/bin/solvane.AppImage";
constexpr const char* launcher = "/usr/share/applications/solvane.desktop";
constexpr const char* icon = "/usr/share/icons/hicolor/scalable/apps/solvane.svg";
constexpr const char* process_failed = "Process failed (exit status: 1). Check the output above.";

enum class Typed { RightPassword, WrongPassword, Touch };

struct SudoSetUp {
    const char* name;
    const char* rule;
    const char* defaults;
    Typed typed;
    int conversations;  // PAM authentications that the whole operation starts
    // What sudo says when its policy refuses the run; nothing where the run must succeed (a wrong
    // password has a check of its own).
    const char* refused_with = nullptr;
};

// Every policy under which the password once went astray or a right one failed, and the plain
// ones. Where sudo needs no password it is never asked, and nothing else gets the password.
const SudoSetUp set_ups[] = {
    {"ordinary rule", "ALL=(ALL:ALL) ALL", "", Typed::RightPassword, 1},
    {"NOPASSWD: ALL", "ALL=(ALL:ALL) NOPASSWD: ALL", "", Typed::RightPassword, 0},
    {"timestamp_timeout=0", "ALL=(ALL:ALL) ALL", "timestamp_timeout=0", Typed::RightPassword, 1},
    {"NOPASSWD: ALL but su, timestamp_timeout=0",
     "ALL=(ALL:ALL) NOPASSWD: ALL, PASSWD: /usr/bin/su", "timestamp_timeout=0",
     Typed::RightPassword, 0},
    {"verifypw=always with NOPASSWD, timestamp_timeout=0", "ALL=(ALL:ALL) NOPASSWD: ALL",
     "verifypw=always, timestamp_timeout=0", Typed::RightPassword, 0},
    {"NOPASSWD for bash, timestamp_timeout=0", "ALL=(ALL:ALL) ALL, NOPASSWD: /usr/bin/bash",
     "timestamp_timeout=0", Typed::RightPassword, 1},
    {"verifypw=any", "ALL=(ALL:ALL) ALL", "verifypw=any", Typed::RightPassword, 1},
    {"verifypw=never", "ALL=(ALL:ALL) ALL", "verifypw=never", Typed::RightPassword, 1},
    {"NOPASSWD for apt only", "ALL=(ALL:ALL) ALL, NOPASSWD: /usr/bin/apt", "", Typed::RightPassword,
     1},
    {"requiretty", "ALL=(ALL:ALL) ALL", "requiretty", Typed::RightPassword, 0,
     "sudo: sorry, you must have a tty to run sudo"},
    // sudo asks again after a wrong password, and is stopped at that second question.
    {"wrong password", "ALL=(ALL:ALL) ALL", "", Typed::WrongPassword, 2},
    // The touch's own validation is the one authentication; the work runs on what it cached.
    {"fingerprint touch", "ALL=(ALL:ALL) ALL", "", Typed::Touch, 1},
};

struct OperationCase {
    int operation;
    const char* success;
};

const OperationCase operation_cases[] = {
    {privileged_update_operation, "Update completed successfully."},
    {install_operation, "Setup complete. Solvane is available from your applications menu."},
    {uninstall_operation, "Solvane was removed. Your user-local data was preserved."},
};

// A stand-in in /usr/local/sbin, found first on the update script's PATH and on sudo's
// secure_path: it appends its uid to `logs`/NAME.ran and its whole standard input to
// `logs`/NAME.input, then does `then`.
void recording_stand_in(const std::string& name, const std::string& logs,
                        const std::string& then = "exit 0") {
    write_file("/usr/local/sbin/" + name,
               "#!/bin/bash\n"
               "/usr/bin/id -u >> '" +
                   logs + "/" + name +
                   ".ran'\n"
                   "/usr/bin/cat >> '" +
                   logs + "/" + name + ".input'\n" + then + "\n",
               0755);
}

// Everything the stand-ins read on their standard input, and "NAME:UID" for each stand-in and each
// user it ran as.
struct Reach {
    std::string input;
    std::vector<std::string> ran;
};

Reach reach_of(const std::string& logs) {
    Reach reach;
    for (const auto& file : entries(logs)) {
        std::string text = read_file(logs + "/" + file);
        if (file.ends_with(".input")) reach.input += text;
        if (!file.ends_with(".ran")) continue;
        std::string name = file.substr(0, file.size() - 4);
        std::vector<std::string> seen;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::string entry = name + ":" + text.substr(start, end - start);
            if (std::find(seen.begin(), seen.end(), entry) == seen.end()) seen.push_back(entry);
        }
        reach.ran.insert(reach.ran.end(), seen.begin(), seen.end());
    }
    return reach;
}

std::string describe(const SudoSetUp& set_up, const OperationCase& operation) {
    return std::string(set_up.name) + " × operation " + std::to_string(operation.operation);
}

void run_case(const SudoSetUp& set_up, const OperationCase& operation) {
    SCOPED_TRACE(describe(set_up, operation));
    auto user = fixtures::add_sudo_user(set_up.rule, set_up.defaults);
    if (set_up.typed == Typed::Touch) {
        // A PAM module that succeeds without asking stands in for the fingerprint reader.
        fixtures::add_sudo_pam_lines("auth sufficient pam_exec.so quiet /usr/bin/true\n");
    }
    std::string pam_log = make_logs() + "/pam.log";
    fixtures::add_sudo_pam_lines("auth optional pam_exec.so quiet " +
                                 fixtures::write_pam_exec_logger(pam_log) + "\n");
    std::string logs = fake_managers({});
    for (const char* manager : managers) recording_stand_in(manager, logs);
    for (const char* tool : {"install", "mv", "rm"})
        recording_stand_in(tool, logs, "exec /usr/bin/" + std::string(tool) + " \"$@\"");
    for (const char* directory :
         {"/usr/local/bin", "/usr/local/libexec", "/usr/share/applications", "/usr/share/icons"})
        fixtures::mount_tmpfs(directory);
    if (operation.operation == uninstall_operation) {
        std::filesystem::create_directories("/usr/share/icons/hicolor/scalable/apps");
        for (const char* file : {image, launcher, icon}) write_file(file, "installed", 0644);
    }

    AppTree tree{true};
    give_payload(tree);
    std::string temp = user.home + "/tmp";
    std::filesystem::create_directory(temp);
    ASSERT_EQ(::chown(temp.c_str(), user.uid, user.gid), 0);

    std::string password =
        set_up.typed == Typed::WrongPassword ? "wrong-" + user.password : user.password;
    std::string raw = user.home + "/events";
    expect_ran_fine(fixtures::run_as(user, [&] {
        Env env = user_env(user);
        env.emplace_back("TMPDIR", temp);
        std::vector<std::string> arguments{std::to_string(operation.operation)};
        if (set_up.typed == Typed::Touch) arguments.push_back("touch");
        std::string input = set_up.typed == Typed::Touch ? "" : password + "\n";
        std::string lines;
        auto result = run_operation(tree.runner(), arguments, env, input, &lines);
        EXPECT_EQ(result.wait_status, 0) << lines;
        write_file(raw, lines);
    }));
    OperationRun run;
    run.events = parse_events(read_file(raw));
    ASSERT_FALSE(run.events.empty());

    Reach reach = reach_of(logs);
    EXPECT_EQ(reach.input.size(), 0u) << "bytes on the stand-ins' input; the password among them: "
                                      << (reach.input.find(user.password) != std::string::npos);
    EXPECT_EQ(run.output().find(user.password), std::string::npos);

    std::string conversations;
    for (int i = 0; i < set_up.conversations; ++i) conversations += "auth sudo " + user.name + "\n";
    EXPECT_EQ(read_file(pam_log), conversations) << "PAM authentications";

    bool refused = set_up.typed == Typed::WrongPassword || set_up.refused_with;
    EXPECT_EQ(run.finished().success, !refused) << run.finished().text << "\n" << run.output();
    const bool wrong = set_up.typed == Typed::WrongPassword;
    EXPECT_EQ(run.finished().text, wrong     ? "Sorry, try again."
                                   : refused ? process_failed
                                             : operation.success)
        << run.output();
    EXPECT_EQ(std::count_if(run.events.begin(), run.events.end(),
                            [](const Recorded& event) {
                                return event.kind == Recorded::PasswordRefused &&
                                       event.text == "wrong";
                            }),
              wrong ? 1 : 0)
        << "the window asks again after a wrong password, and only then";
    if (refused) {
        const char* words = set_up.refused_with ? set_up.refused_with : "Sorry, try again.";
        EXPECT_NE(run.output().find(words), std::string::npos) << run.output();
        EXPECT_EQ(reach.ran, std::vector<std::string>{}) << "nothing ran as root";
        return;
    }
    std::string uid = std::to_string(user.uid);
    std::vector<std::string> expected_ran;
    if (operation.operation == privileged_update_operation)
        expected_ran = {"apt:0", "dnf:0", "flatpak:" + uid, "pacman:0", "snap:0"};
    else if (operation.operation == install_operation)
        expected_ran = {"install:0", "mv:0"};
    else
        expected_ran = {"rm:0"};
    EXPECT_EQ(reach.ran, expected_ran);
}

TEST(PasswordReach, EverySudoSetUpAndPrivilegedOperationFeedsTheManagersNoByte) {
    for (const auto& set_up : set_ups)
        for (const auto& operation : operation_cases)
            isolated([&] { run_case(set_up, operation); });
}

// Detection reports a privileged manager that the script's own search does not find: no sudo of
// the script ever asks, and the password must not fall through to Flatpak.
TEST(PasswordReach, AManagerOnlyDetectionFindsLeavesFlatpaksInputEmpty) {
    for (const char* defaults : {"", "timestamp_timeout=0"}) {
        isolated([&] {
            SCOPED_TRACE(defaults);
            auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL", defaults);
            std::string logs = fake_managers({{"flatpak", 0}});
            AppTree tree{true};
            // A trusted pacman outside the script's PATH, reported by a stand-in detector.
            std::string elsewhere = fixtures::scratch_directory() + "/elsewhere";
            std::filesystem::create_directory(elsewhere);
            ::chmod(elsewhere.c_str(), 0755);
            fixtures::write_fake_tool(elsewhere, "pacman", logs);
            write_file(tree.root() + "/scripts/detect-package-managers.sh",
                       "#!/bin/bash\necho " + elsewhere + "/pacman\necho /usr/local/sbin/flatpak\n",
                       0755);

            std::string raw = user.home + "/events";
            expect_ran_fine(fixtures::run_as(user, [&] {
                std::string lines;
                run_operation(tree.runner(), {std::to_string(privileged_update_operation)},
                              user_env(user), user.password + "\n", &lines);
                write_file(raw, lines);
            }));
            OperationRun run;
            run.events = parse_events(read_file(raw));
            ASSERT_FALSE(run.events.empty());
            EXPECT_EQ(run.finished().text, "Update completed successfully.") << run.output();
            EXPECT_EQ(fake_log(logs, "flatpak"), "update\n-y\n" + std::to_string(user.uid) + "\n")
                << "Flatpak ran as the user with nothing on its input";
            EXPECT_FALSE(exists(logs + "/pacman.log"));
        });
    }
}

// One operation's authorization is never the next one's: the password run caches nothing, so
// the next operation of the same window asks afresh, and a wrong password then fails.
TEST(PasswordReach, EachOperationIsAuthorizedAfresh) {
    isolated([] {
        auto user = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        expect_ran_fine(fixtures::run_as(user, [&] {
            auto [sender, receiver] = platform::make_channel<operations::Event>();
            auto first = operations::run_as_root(
                {"true", {}, "orvik-gui", {}}, platform::WipingText(user.password), false, sender);
            EXPECT_TRUE(first) << first.error();
            platform::Command cached("/usr/bin/sudo");
            cached.arg("-n").arg("-v");
            cached.streams(platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null);
            EXPECT_FALSE(platform::exited_successfully(*platform::spawn(cached)->wait()))
                << "credentials left cached";
            auto second = operations::run_as_root({"echo ran as root", {}, "orvik-gui", {}},
                                                  platform::WipingText("wrong"), false, sender);
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error(), "Sorry, try again.");
            std::string output;
            while (auto event = receiver.try_recv())
                if (auto* piece = std::get_if<operations::Output>(&*event)) output += piece->text;
            EXPECT_EQ(output.find("ran as root"), std::string::npos) << output;
            EXPECT_NE(output.find("Sorry, try again."), std::string::npos) << output;
        }));
    });
}

}  // namespace
