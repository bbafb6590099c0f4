/*
 * Brings the package managers to a known starting point by writing their configuration under /etc
 * and running their own command-line tools, then queries those tools for the result. The set-ups
 * overwrite system files and hiding a manager deletes its command, so a private root must be
 * entered first. Commands run either as root or as a test user with a rebuilt environment, and a
 * failure surfaces as an exception carrying the program's output. For Flatpak, a system bus object
 * must be alive before the set-up starts.
 */
#include "tests/real_managers/manager_setups.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/fd.h"
#include "tests/fixtures/files.h"

namespace real_managers {
namespace {

void write_text(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::trunc);
    out << text;
    // A failed open or write only sets the stream's state, and the destructor would drop a late
    // error; flushing here turns both into an exception.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The one file in `directory` (a version-1 package beside a repository).
std::string only_file(const std::string& directory) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        files.push_back(entry.path().string());
    // Directory order is unspecified, so with two packages the choice would be arbitrary; none or
    // several is an error.
    if (files.size() != 1) throw std::runtime_error("expected one file in " + directory);
    return files.front();
}

// `argv` must not be empty: its first element is the program, the rest its arguments. With a null
// stdin, a program that prompts reads end of file instead of waiting.
platform::Command command_of(const std::vector<std::string>& argv) {
    platform::Command command(argv.front());
    command.args.assign(argv.begin() + 1, argv.end());
    command.stdin_mode = platform::Stdio::Null;
    return command;
}

// Runs `argv` as `user` (HOME and the rest set as for a login) and fails the test with the
// program's own words unless it succeeds.
void run_as_user(const fixtures::TestUser& user, const std::vector<std::string>& argv) {
    const int status = fixtures::run_as(user, [&] {
        platform::Command command = command_of(argv);
        // Cleared first, so that nothing of the test process's own environment, such as root's
        // HOME, decides where a per-user installation goes.
        command.clear_environment = true;
        command.set_environment = {{"HOME", user.home},
                                   {"USER", user.name},
                                   {"LOGNAME", user.name},
                                   {"PATH", "/usr/bin:/bin"},
                                   {"LANG", "C.UTF-8"}};
        auto result = platform::run_collect(std::move(command));
        ASSERT_TRUE(result) << argv.front() << ": " << result.error();
        EXPECT_TRUE(platform::exited_successfully(result->wait_status))
            << argv.front() << " " << argv.at(1) << ": "
            << platform::exit_status_text(result->wait_status) << "\n"
            << result->standard_output << result->standard_error;
    });
    // The messages read argv.at(1), so callers pass at least one argument after the program.
    if (!platform::exited_successfully(status))
        throw std::runtime_error("as " + user.name + ": " + argv.front() + " " + argv.at(1) +
                                 " failed");
}

// Strips trailing newlines only: "solvane-probe 2-1\n" becomes "solvane-probe 2-1", and an empty
// text stays empty.
std::string trimmed(std::string text) {
    while (text.ends_with('\n')) text.pop_back();
    return text;
}

}  // namespace

std::string run_root(const std::vector<std::string>& argv) {
    auto result = platform::run_collect(command_of(argv));
    if (!result) throw std::runtime_error(argv.front() + ": " + result.error());
    if (!platform::exited_successfully(result->wait_status))
        throw std::runtime_error(argv.front() + " " + argv.at(1) + ": " +
                                 platform::exit_status_text(result->wait_status) + "\n" +
                                 result->standard_output + result->standard_error);
    return result->standard_output;
}

void hide_manager(std::string_view name) {
    // A command that is not there, or was already hidden, throws, so a misspelt name cannot pass
    // unnoticed.
    const std::string path = "/usr/bin/" + std::string(name);
    if (::unlink(path.c_str()) != 0) throw std::runtime_error("cannot hide " + path);
}

void set_up_pacman(const Managers& managers) {
    write_text("/etc/pacman.conf",
               "[options]\n"
               "Architecture = auto\n"
               "SigLevel = Never\n"
               "\n"
               "[solvane]\n"
               "Server = file://" +
                   managers.repositories + "/pacman\n");
    // -U installs from a file and ignores the repository, which leaves version 1 installed with
    // version 2 still on offer.
    run_root(
        {"/usr/bin/pacman", "-U", "--noconfirm", only_file(managers.repositories + "/pacman-v1")});
}

void set_up_apt(const Managers& managers, const std::vector<std::string>& packages,
                std::optional<std::string> repository) {
    // The final "./" marks a flat repository, one without suite or components, and trusted=yes
    // lets apt use it unsigned.
    write_text(
        "/etc/apt/sources.list",
        "deb [trusted=yes] file:" + repository.value_or(managers.repositories + "/apt") + " ./\n");
    // Apt also reads the fragments in this directory; one left behind would be a second source.
    std::filesystem::remove_all("/etc/apt/sources.list.d");
    std::filesystem::create_directory("/etc/apt/sources.list.d");
    // dpkg -i without a file is an error, so a caller that wants only the source configured passes
    // no packages.
    if (packages.empty()) return;
    std::vector<std::string> install{"/usr/bin/dpkg", "-i"};
    for (const auto& name : packages)
        install.push_back(managers.repositories + "/apt-v1/" + name + "_1_all.deb");
    // One call installs them all, from paths such as apt-v1/solvane-probe_1_all.deb.
    run_root(install);
}

void set_up_dnf(const Managers& managers) {
    write_text("/etc/yum.repos.d/solvane.repo",
               "[solvane]\n"
               "name=Solvane tests\n"
               "baseurl=file://" +
                   managers.repositories +
                   "/rpm\n"
                   "gpgcheck=0\n");
    // Debian's rpm refuses to install without --force-debian; dnf itself does not ask.
    run_root(
        {"/usr/bin/rpm", "-i", "--force-debian", only_file(managers.repositories + "/rpm-v1")});
}

void set_up_flatpak(const Managers& managers, const fixtures::TestUser& user) {
    run_root({"/usr/bin/flatpak", "remote-list", "--system"});
    const std::string repository = "file://" + managers.repositories + "/flatpak";
    run_as_user(user, {"/usr/bin/flatpak", "remote-add", "--user", "--no-gpg-verify", "solvane",
                       repository});
    // Install takes the newest commit on offer, so the update after it, pinned with --commit,
    // moves the application back to version 1. Without that step there would be nothing left to
    // update.
    run_as_user(user, {"/usr/bin/flatpak", "install", "--user", "-y", "solvane", flatpak_app});
    run_as_user(user, {"/usr/bin/flatpak", "update", "--user", "-y",
                       "--commit=" + flatpak_commit_of_version(managers, 1), flatpak_app});
}

std::string pacman_query() { return trimmed(run_root({"/usr/bin/pacman", "-Q", package})); }

std::string rpm_query() { return trimmed(run_root({"/usr/bin/rpm", "-q", package})); }

std::string dpkg_version(const std::string& name) {
    // The format has no newline, so the output needs no trimming.
    return run_root({"/usr/bin/dpkg-query", "-W", "-f=${Version}", name});
}

std::string dpkg_status(const std::string& name) {
    // A fully configured package reads "install ok installed". The text matters, not just the
    // query's success: a removed package whose conffiles remain is still listed, with another
    // status.
    return run_root({"/usr/bin/dpkg-query", "-W", "-f=${Status}", name});
}

std::string flatpak_commit(const fixtures::TestUser& user) {
    // Read as root from the user's installation: a query changes nothing there.
    platform::Command command =
        command_of({"/usr/bin/flatpak", "info", "--user", "--show-commit", flatpak_app});
    // Without this, --user would mean root's own installation.
    command.env("FLATPAK_USER_DIR", user.home + "/.local/share/flatpak");
    auto result = platform::run_collect(std::move(command));
    if (!result || !platform::exited_successfully(result->wait_status))
        throw std::runtime_error("flatpak info: " +
                                 (result ? result->standard_error : result.error()));
    return trimmed(result->standard_output);
}

std::string flatpak_commit_of_version(const Managers& managers, int version) {
    // Version 1 is read from flatpak/version-1, trimmed so that it compares equal to what
    // flatpak_commit returns.
    return trimmed(
        fixtures::read_file(managers.repositories + "/flatpak/version-" + std::to_string(version)));
}

SystemBus::SystemBus() {
    std::filesystem::create_directories("/run/dbus");
    platform::Command command("/usr/bin/dbus-daemon");
    // --nofork keeps the daemon as the direct child, so the destructor's signal and wait reach the
    // daemon itself.
    command.arg("--system").arg("--nofork").arg("--nopidfile").arg("--print-address");
    // Its complaints about limits it may not raise here are noise; a failed start shows below.
    command.streams(platform::Stdio::Null, platform::Stdio::Pipe, platform::Stdio::Null);
    auto daemon = platform::spawn(command);
    if (!daemon) throw std::runtime_error("dbus-daemon: " + daemon.error());
    daemon_.emplace(std::move(*daemon));
    // The address is printed once the socket listens; end of file means the daemon gave up.
    char byte = 0;
    // Reads byte by byte up to the newline. If the output ends first, `byte` still holds 0 or the
    // last character read, never a newline, and the check below throws.
    while (::read(daemon_->stdout_pipe().get(), &byte, 1) == 1 && byte != '\n') {
    }
    if (byte != '\n') throw std::runtime_error("dbus-daemon --system did not start");
}

// Waiting after the signal reaps the child, so the daemon has ended by the time the object is
// gone.
SystemBus::~SystemBus() {
    if (!daemon_) return;
    (void)daemon_->kill(SIGTERM);
    (void)daemon_->wait();
}

}  // namespace real_managers
