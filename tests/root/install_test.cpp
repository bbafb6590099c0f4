// Install and Uninstall as a throwaway sudo user typing the real password, with the three install
// folders on private tmpfs layers and the operation run from a copied application tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fd.h"
#include "tests/fixtures/sandbox.h"
#include "tests/integration/operations_support.h"

namespace {

using operations_support::entries;
using operations_support::exists;
using operations_support::install_operation;
using operations_support::OperationRun;
using operations_support::read_file;
using operations_support::Recorded;
using operations_support::uninstall_operation;
using operations_support::write_file;

// These four are the real system paths. The fixture's tmpfs mounts cover them, so a new install
// location needs its own mount in SetUp().
constexpr const char* image = "/usr/local/bin/solvane.AppImage";
constexpr const char* launcher = "/usr/share/applications/solvane.desktop";
constexpr const char* icon = "/usr/share/icons/hicolor/scalable/apps/solvane.svg";
constexpr const char* askpass = "/usr/local/libexec/solvane/solvane-askpass";

// Compared byte for byte with the installed file. The Exec and Icon lines repeat the `image` and
// `icon` paths, so they have to change together.
constexpr std::string_view expected_launcher =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Solvane\n"
    "Comment=Update your Linux system through a graphical interface\n"
    "Exec=/usr/local/bin/solvane.AppImage\n"
    "Icon=/usr/share/icons/hicolor/scalable/apps/solvane.svg\n"
    "Terminal=false\n"
    "Categories=System;Settings;\n"
    "StartupNotify=true\n"
    "StartupWMClass=solvane\n";

constexpr std::string_view expected_icon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1em\" height=\"1em\" viewBox=\"0 0 24 "
    "24\">\n"
    "\t<path d=\"M0 0h24v24H0z\" fill=\"none\" />\n"
    "\t<path fill=\"#4fb2ff\" d=\"M9 1v6H5l7 7l7-7h-4V1zM5 16v2h14v-2zm0 4v2h14v-2z\" "
    "stroke-width=\"1.05\" "
    "stroke=\"#202020\" />\n"
    "</svg>\n";

constexpr std::string_view setup_complete =
    "Setup complete. Solvane is available from your applications menu.";
constexpr std::string_view removed = "Solvane was removed. Your user-local data was preserved.";

// A stand-in application image: records who started it, where, and its three standard streams.
std::string recording_image(std::string_view tag) {
    // `$$` stays the pid of the script's shell even inside `$(...)`, so readlink sees the script's
    // own streams and not the pipe of the substitution. The record is written under a .part name
    // and then renamed, so whoever waits for the log to exist reads all five lines or none. The
    // tag only makes one image's bytes differ from another's.
    return "#!/bin/sh\n# " + std::string(tag) +
           "\n"
           "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink "
           "/proc/$$/fd/2)\n"
           "printf '%s\\n' \"$(id -u)\" \"$(pwd -P)\" \"$in\" \"$out\" \"$err\" > "
           "\"$LAUNCH_LOG.part\"\n"
           "mv \"$LAUNCH_LOG.part\" \"$LAUNCH_LOG\"\n";
}

struct FileState {
    std::string contents;
    mode_t mode;
    uid_t owner;
};

// A path that cannot be examined gives the contents "<missing>", so a comparison fails with a
// readable text. Masking with 07777 keeps the setuid, setgid and sticky bits next to the
// permissions, so a stray special bit fails the mode checks too.
FileState state_of(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return {"<missing>", 0, 0};
    return {read_file(path), status.st_mode & 07777, status.st_uid};
}

// The test body runs as root, which the mounts and the chown need, while as_user() runs each
// operation as the throwaway user. A test places a payload with put_payload(), runs the operation,
// and then looks at the system paths as root.
class InstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The mounts start out empty, so even the icon theme's folders are absent until an install
        // or a test creates them.
        for (const char* directory : {"/usr/local/bin", "/usr/local/libexec",
                                      "/usr/share/applications", "/usr/share/icons"})
            fixtures::mount_tmpfs(directory);
        // The rule has no NOPASSWD, so sudo really asks for the password that the tests supply.
        user_ = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        temp_ = user_.home + "/tmp";
        std::filesystem::create_directory(temp_);
        // The folder was made by root. The operation stages its files here as the user, so it must
        // belong to that user.
        ASSERT_EQ(::chown(temp_.c_str(), user_.uid, user_.gid), 0);
        ::chmod(temp_.c_str(), 0700);
        launch_log_ = user_.home + "/launch.log";
    }

    std::string shared_payload() const {
        return tree_.root() + "/usr/share/solvane/payload/Solvane-x86_64.AppImage";
    }
    // The second place for the payload. The fixture fills neither, so each test decides which one
    // exists.
    std::string beside_payload() const { return tree_.bin() + "/Solvane-x86_64.AppImage"; }

    // A payload readable by the test user, at `path` inside the tree.
    void put_payload(const std::string& path, std::string_view contents) const {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Opens each folder from the payload's parent up to, but not including, the tree's root.
        // For shared_payload() these are payload, solvane, share and usr. `path` must lie below
        // the root, since reaching it is what ends the loop.
        for (std::string dir = *platform::parent_path(path); dir != tree_.root();
             dir = *platform::parent_path(dir))
            ::chmod(dir.c_str(), 0755);
        write_file(path, contents, 0644);
    }

    // Runs the operation as the test user from the tree's executable, the password on its input.
    OperationRun as_user(int operation, std::string_view password) {
        // The output lines come back through this file in the user's home: written under the
        // user's id inside run_as(), then read and parsed by the test.
        std::string raw = user_.home + "/events";
        int status = fixtures::run_as(user_, [&] {
            std::string lines;
            auto result = operations_support::run_operation(
                tree_.runner(), {std::to_string(operation)}, environment(),
                std::string(password) + "\n", &lines);
            EXPECT_EQ(result.wait_status, 0);
            write_file(raw, lines);
        });
        EXPECT_EQ(status, 0) << "the run as " << user_.name << " failed";
        OperationRun run;
        run.events = operations_support::parse_events(read_file(raw));
        return run;
    }

    // Built afresh for each run, so a test that changes `temp_` changes the TMPDIR of its next
    // operation.
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"PATH", "/usr/bin:/bin"},
                {"HOME", user_.home},
                {"TMPDIR", temp_},
                {"LAUNCH_LOG", launch_log_}};
    }

    // What the launched image recorded, once it has: Install does not wait for it.
    std::string launch_record() const {
        // Polls every 5 milliseconds for at most 30 seconds. The log appears by a rename, so it is
        // complete as soon as it exists.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!exists(launch_log_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return read_file(launch_log_);
    }

    // Leftover folders count as well as files, so this only holds before a test has laid out icon
    // folders or old files.
    void expect_nothing_installed() const {
        EXPECT_TRUE(entries("/usr/local/bin").empty());
        EXPECT_TRUE(entries("/usr/local/libexec").empty());
        EXPECT_TRUE(entries("/usr/share/applications").empty());
        EXPECT_TRUE(entries("/usr/share/icons").empty());
    }

    void expect_staging_removed() const {
        EXPECT_TRUE(entries(temp_).empty()) << "staging directory left behind";
    }

    // The modes 0700 and 0600 differ on purpose from the installed 0755 and 0644, so a replacement
    // that kept the old mode would be noticed. The askpass is not among these files.
    static void install_old_files() {
        std::filesystem::create_directories("/usr/share/icons/hicolor/scalable/apps");
        write_file(image, "old image", 0700);
        write_file(launcher, "old launcher", 0600);
        write_file(icon, "old icon", 0600);
    }

    fixtures::TestUser user_;
    operations_support::AppTree tree_{false};
    // The TMPDIR of the operation. The staging failures test points it at a missing folder for one
    // case.
    std::string temp_;
    // Exists only once a recording image has run, so its absence shows that nothing was launched.
    std::string launch_log_;
};

TEST_F(InstallTest, InstallsTheFourFilesStartsTheImageAndUninstallRemovesThem) {
    std::string payload = recording_image("fresh");
    put_payload(shared_payload(), payload);

    auto run = as_user(install_operation, user_.password);
    const auto& finished = run.finished();
    EXPECT_TRUE(finished.success) << finished.text << "\noutput: " << run.output();
    EXPECT_EQ(finished.text, setup_complete);
    EXPECT_EQ(finished.operation, install_operation);

    auto installed_image = state_of(image);
    EXPECT_EQ(installed_image.contents, payload);
    EXPECT_EQ(installed_image.mode, 0755u);
    EXPECT_EQ(installed_image.owner, 0u);
    auto installed_launcher = state_of(launcher);
    EXPECT_EQ(installed_launcher.contents, expected_launcher);
    EXPECT_EQ(installed_launcher.mode, 0644u);
    EXPECT_EQ(installed_launcher.owner, 0u);
    auto installed_icon = state_of(icon);
    EXPECT_EQ(installed_icon.contents, expected_icon);
    // Pins the length apart from the text, so an edit made alike to the installed icon and to the
    // constant above still has to be acknowledged here.
    EXPECT_EQ(installed_icon.contents.size(), 249u);
    EXPECT_EQ(installed_icon.mode, 0644u);
    EXPECT_EQ(entries("/usr/local/bin"), std::vector<std::string>{"solvane.AppImage"})
        << "no .new left over";
    // sudo's askpass for the installed window, the setup window's own, where only root changes it.
    auto installed_askpass = state_of(askpass);
    EXPECT_EQ(installed_askpass.contents, read_file(tree_.bin() + "/solvane-askpass"));
    EXPECT_EQ(installed_askpass.mode, 0755u);
    EXPECT_EQ(installed_askpass.owner, 0u);
    EXPECT_EQ(entries("/usr/local/libexec/solvane"), std::vector<std::string>{"solvane-askpass"});
    expect_staging_removed();

    // Started as the user, in the caller's working directory, every stream on the null device.
    std::string home = platform::canonical_path(user_.home).value();
    // The first line is the user's own uid, where a start through sudo would give 0. The home is
    // made canonical beforehand because the script prints its folder with `pwd -P`, links
    // resolved.
    EXPECT_EQ(launch_record(),
              std::to_string(user_.uid) + "\n" + home + "\n/dev/null\n/dev/null\n/dev/null\n");

    // Comes after the launch record has been read, so the removal cannot take the script away
    // before its shell has opened it.
    auto removal = as_user(uninstall_operation, user_.password);
    EXPECT_TRUE(removal.finished().success)
        << removal.finished().text << "\noutput: " << removal.output();
    EXPECT_EQ(removal.finished().text, removed);
    EXPECT_EQ(removal.finished().operation, uninstall_operation);
    EXPECT_FALSE(exists(image));
    EXPECT_FALSE(exists(launcher));
    EXPECT_FALSE(exists(icon));
    EXPECT_FALSE(exists(askpass));
    EXPECT_TRUE(exists("/usr/share/icons/hicolor/scalable/apps")) << "directories stay";
}

TEST_F(InstallTest, InstallingOverAnInstallationReplacesAllThreeAndSwapsTheImageByAMove) {
    install_old_files();
    // Holding the old file open keeps its inode in use after the path is replaced. The new image
    // therefore cannot be given the same inode number, which makes the comparison below
    // meaningful.
    platform::Fd old_image(::open(image, O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(old_image.valid());
    struct stat old_status;
    ASSERT_EQ(::fstat(old_image.get(), &old_status), 0);
    std::string payload = recording_image("replacement");
    put_payload(shared_payload(), payload);

    auto run = as_user(install_operation, user_.password);
    EXPECT_EQ(run.finished().text, setup_complete) << run.output();

    EXPECT_EQ(state_of(image).contents, payload);
    EXPECT_EQ(state_of(image).mode, 0755u);
    EXPECT_EQ(state_of(launcher).contents, expected_launcher);
    EXPECT_EQ(state_of(launcher).mode, 0644u);
    EXPECT_EQ(state_of(icon).contents, expected_icon);
    EXPECT_EQ(state_of(icon).mode, 0644u);
    EXPECT_EQ(entries("/usr/local/bin"), std::vector<std::string>{"solvane.AppImage"});

    // A running old copy keeps its file: same inode, same bytes, just no longer at the path.
    struct stat new_status;
    ASSERT_EQ(::stat(image, &new_status), 0);
    // Writing into the existing file would keep the inode and change the bytes under a running
    // copy.
    EXPECT_NE(new_status.st_ino, old_status.st_ino);
    char old_bytes[64] = {};
    // "old image" is 9 bytes long. At most 63 bytes are read into the zeroed buffer of 64, so the
    // text stays terminated.
    EXPECT_EQ(::pread(old_image.get(), old_bytes, sizeof old_bytes - 1, 0), 9);
    EXPECT_EQ(std::string(old_bytes), "old image");
    expect_staging_removed();
    EXPECT_FALSE(launch_record().empty());
}

TEST_F(InstallTest, PayloadFoundOnlyBesideTheExecutableIsInstalled) {
    std::string payload = recording_image("beside the executable");
    put_payload(beside_payload(), payload);
    auto run = as_user(install_operation, user_.password);
    EXPECT_EQ(run.finished().text, setup_complete) << run.output();
    EXPECT_EQ(state_of(image).contents, payload);
    EXPECT_FALSE(launch_record().empty());
}

TEST_F(InstallTest, ImageThatCannotBeStartedStillCompletesTheSetup) {
    // Without an ELF header or a `#!` line the kernel refuses to execute the file with ENOEXEC,
    // number 8. The setup counts as a success all the same, and only its closing text changes.
    put_payload(shared_payload(), "not a program, no interpreter line\n");
    auto run = as_user(install_operation, user_.password);
    EXPECT_TRUE(run.finished().success);
    EXPECT_EQ(run.finished().text,
              "Setup complete, but automatic launch failed: Exec format error (os error 8). "
              "Open Solvane from your applications menu.");
    EXPECT_EQ(state_of(image).contents, "not a program, no interpreter line\n");
    expect_staging_removed();
}

TEST_F(InstallTest, WrongPasswordInstallsAndRemovesNothing) {
    put_payload(shared_payload(), recording_image("never installed"));
    auto install = as_user(install_operation, user_.password + "x");
    EXPECT_FALSE(install.finished().success);
    EXPECT_EQ(install.finished().text, "Sorry, try again.");
    EXPECT_NE(install.output().find("Sorry, try again."), std::string::npos) << install.output();
    // Has to be checked before install_old_files() fills the same folders for the uninstall half
    // of the test.
    expect_nothing_installed();
    expect_staging_removed();
    EXPECT_FALSE(exists(launch_log_));

    // Uninstall needs something to lose: the unchanged contents afterwards show that a wrong
    // password removed none of the three.
    install_old_files();
    auto removal = as_user(uninstall_operation, "wrong");
    EXPECT_FALSE(removal.finished().success);
    EXPECT_EQ(removal.finished().text, "Sorry, try again.");
    EXPECT_EQ(state_of(image).contents, "old image");
    EXPECT_EQ(state_of(launcher).contents, "old launcher");
    EXPECT_EQ(state_of(icon).contents, "old icon");
}

TEST_F(InstallTest, UninstallWithOnlySomeFilesPresentRemovesThose) {
    std::filesystem::create_directories("/usr/share/icons/hicolor/scalable/apps");
    // The icon alone is present, so the removal has to take the absence of the image, the launcher
    // and the askpass as no error.
    write_file(icon, "icon", 0644);
    auto removal = as_user(uninstall_operation, user_.password);
    EXPECT_EQ(removal.finished().text, removed) << removal.output();
    EXPECT_FALSE(exists(icon));
    EXPECT_TRUE(entries("/usr/local/bin").empty());
    EXPECT_TRUE(entries("/usr/share/applications").empty());
}

// Failures while staging end the operation before any root command: with the right password,
// nothing is installed, sudo prints nothing, and the staging directory is gone.
TEST_F(InstallTest, StagingFailuresRunNoRootCommand) {
    // `prepare` may change the fixture itself, including `temp_`, which is why the loop puts
    // everything back before each case.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string expected;  // a regular expression over the whole failure text
    };
    const std::vector<Case> cases = {
        {"no payload in either place", [] {},
         "Cannot stage updater payload: No such file or directory \\(os error 2\\)"},
        {"payload beside the executable is a directory",
         [&] { std::filesystem::create_directories(beside_payload()); },
         "Cannot stage updater payload: Is a directory \\(os error 21\\)"},
        {"payload unreadable by the user",
         [&] {
             // The file is written by root, so mode 0600 shuts out the user who runs the
             // operation.
             put_payload(shared_payload(), "secret");
             ::chmod(shared_payload().c_str(), 0600);
         },
         "Cannot stage updater payload: Permission denied \\(os error 13\\)"},
        {"temporary directory missing",
         [&] {
             // The payload is in order here, so the missing temporary folder is the only thing
             // that can fail.
             put_payload(shared_payload(), "payload");
             temp_ = user_.home + "/missing";
         },
         "No such file or directory \\(os error 2\\) at path \"" + user_.home +
             "/missing/\\.tmp[A-Za-z0-9]{6}\""},
    };
    // Kept because a case may redirect `temp_`; each round starts from this value again.
    std::string real_temp = temp_;
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // Both places are emptied each time, since a payload left by an earlier case would hide
        // the failure the next one is about.
        platform::remove_tree(shared_payload());
        platform::remove_tree(beside_payload());
        temp_ = real_temp;
        test_case.prepare();
        auto run = as_user(install_operation, user_.password);
        EXPECT_FALSE(run.finished().success);
        // regex_match() has to cover the whole text, so extra words before or after the message
        // fail the case.
        EXPECT_TRUE(std::regex_match(run.finished().text, std::regex(test_case.expected)))
            << run.finished().text;
        // The single event is the finishing one; a line printed by sudo would add another.
        EXPECT_EQ(run.events.size(), 1u) << "output: " << run.output();
        expect_nothing_installed();
        // Looks in the real folder, because in the last case `temp_` names one that does not
        // exist.
        EXPECT_TRUE(entries(real_temp).empty()) << "staging directory left behind";
    }
}

}  // namespace
