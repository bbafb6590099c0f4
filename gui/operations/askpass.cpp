#include "gui/operations/askpass.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "backend/root_trust.h"
#include "gui/operations/askpass_peer.h"
#include "gui/operations/locations.h"
#include "gui/operations/work.h"
#include "platform/accounts.h"
#include "platform/bounded_file.h"
#include "platform/fd.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace operations {
namespace {

constexpr std::string_view askpass_name = "solvane-askpass";
constexpr std::string_view folder_prefix = ".solvane-askpass.";
constexpr std::string_view socket_name = "askpass";

// The folder `path` opened and locked, without waiting; an invalid descriptor when another
// process holds it.
platform::Fd locked_folder(const std::string& path) {
    platform::Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.valid() && ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) folder.reset();
    return folder;
}

std::mutex owner_lock;
std::string remembered_owner;  // guarded by owner_lock

// Kills sudo, known by its pidfd, and waits until it has ended: only then may its askpass's
// question go unanswered, which sudo would otherwise take for an empty password.
platform::Status stop_sudo(int sudo) {
    if (::syscall(SYS_pidfd_send_signal, sudo, SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
        return platform::fail(platform::last_os_error());
    pollfd ended{sudo, POLLIN, 0};
    while (::poll(&ended, 1, -1) < 0)
        if (errno != EINTR) return platform::fail(platform::last_os_error());
    return {};
}

// The password and its line feed in one write from the password's own storage.
void answer(int connection, const platform::WipingText& password) {
    char line_feed = '\n';
    std::string_view text = password.view();
    iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {&line_feed, 1}};
    while (::writev(connection, parts, 2) < 0 && errno == EINTR) {
    }
}

std::atomic<bool> installed_askpass_wanted{false};

}  // namespace

void use_installed_askpass() { installed_askpass_wanted.store(true); }

platform::Result<std::string> askpass_program() {
    const std::string installed(installed_askpass_path);
    if (installed_askpass_wanted.load() && ::access(installed.c_str(), F_OK) == 0) {
        if (auto trusted = backend::check_root_executable(installed); !trusted)
            return platform::fail(trusted.error());
        return installed;
    }
    auto directory = executable_directory();
    if (!directory) return platform::fail(directory.error());
    std::string path = platform::join_path(*directory, askpass_name);
    if (::access(path.c_str(), X_OK) != 0) return platform::fail(program_not_found(path));
    return path;
}

std::string password_owner() {
    const std::lock_guard lock(owner_lock);
    return remembered_owner;
}

void remove_abandoned_askpass_folders() {
    const std::string temp = system_temp_directory();
    DIR* listing = ::opendir(temp.c_str());
    if (!listing) return;
    std::vector<std::string> abandoned;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(folder_prefix)) continue;
        const std::string folder = platform::join_path(temp, name);
        struct stat status {};
        // Ours alone, and set up: the socket is made once the lock is held, so a folder with a
        // socket and a free lock has nobody listening in it any more.
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != ::geteuid() ||
            ::lstat(platform::join_path(folder, socket_name).c_str(), &status) != 0)
            continue;
        if (locked_folder(folder).valid()) abandoned.push_back(folder);
    }
    ::closedir(listing);
    for (const std::string& folder : abandoned) platform::remove_tree(folder);
}

platform::Result<AskpassListener> AskpassListener::open() {
    auto folder = platform::TempDir::create(system_temp_directory(), folder_prefix);
    if (!folder) return platform::fail(folder.error());
    platform::Fd lock = locked_folder(folder->path());
    if (!lock.valid()) return platform::fail(platform::last_os_error());
    std::string path = platform::join_path(folder->path(), std::string(socket_name));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return platform::fail("The temporary folder's path is too long for a socket: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    platform::Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) return platform::fail(platform::last_os_error());
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), 4) != 0)
        return platform::fail(platform::last_os_error());
    return AskpassListener(std::move(*folder), std::move(lock), std::move(path), std::move(socket));
}

void AskpassListener::wire(platform::Command& sudo, const std::string& askpass) const {
    sudo.env("SUDO_ASKPASS", askpass).env(askpass_socket_variable, socket_path_);
}

platform::Result<Question> AskpassListener::serve(pid_t sudo_pid, platform::WipingText& password,
                                                  const std::function<bool()>& keep_waiting) {
    platform::Fd sudo(static_cast<int>(::syscall(SYS_pidfd_open, sudo_pid, 0)));
    if (!sudo.valid()) {
        password = platform::WipingText();
        return platform::fail(platform::last_os_error());
    }
    const std::string own_name = platform::account_name(::getuid());
    std::string owner = password_owner();
    if (owner.empty()) owner = own_name;
    const bool had_password = !password.empty();
    pollfd watched[2] = {{socket_.get(), POLLIN, 0}, {sudo.get(), POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, 2, keep_waiting ? 50 : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            password = platform::WipingText();
            return platform::fail(platform::os_error_text(error));
        }
        if (ready == 0) {
            if (keep_waiting()) continue;
            password = platform::WipingText();
            return Question::GaveUp;
        }
        if (watched[1].revents != 0) break;
        platform::Fd connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) continue;
        // The askpass echoes at once; a connection that stays silent is not let hold the
        // window for long.
        const std::optional<std::string> asked_for =
            proven_askpass_prompt(connection.get(), sudo_pid, std::chrono::seconds(2));
        if (!asked_for) continue;
        // A prompt that names no account is a module's own question (sudo passes those on):
        // the password typed is all there is to give it.
        const bool owners_question = *asked_for == owner || !platform::account_exists(*asked_for);
        if (!password.empty() && owners_question) {
            answer(connection.get(), password);
            password = platform::WipingText();
            continue;
        }
        // The connection stays open until sudo is gone.
        password = platform::WipingText();
        if (auto stopped = stop_sudo(sudo.get()); !stopped) return platform::fail(stopped.error());
        if (!had_password) return Question::NoPassword;
        if (owners_question) return Question::AskedAgain;
        const std::lock_guard lock(owner_lock);
        remembered_owner = *asked_for == own_name ? std::string() : *asked_for;
        return Question::OtherOwner;
    }
    password = platform::WipingText();
    return Question::Answered;
}

}  // namespace operations
