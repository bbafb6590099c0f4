#include "gui/operations/askpass_peer.h"

#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "gui/operations/askpass_protocol.h"
#include "platform/bounded_file.h"
#include "platform/fd.h"

namespace operations {
namespace {

using Challenge = std::array<unsigned char, askpass_challenge_size>;

struct ProcessStat {
    pid_t parent = 0;
    unsigned long long start_ticks = 0;  // since boot, in clock ticks
};

// The parent and start time of process `pid`: the fourth and the twenty-second field of its stat
// line, counted after the name, which is in parentheses and may hold anything.
std::optional<ProcessStat> stat_of(pid_t pid) {
    auto text = platform::read_bounded_file("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!text) return std::nullopt;
    size_t name_end = text->rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    ProcessStat stat;
    if (std::sscanf(
            text->c_str() + name_end + 1,
            " %*c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
            &stat.parent, &stat.start_ticks) != 2)
        return std::nullopt;
    return stat;
}

// Now, in the clock and unit of a process's start time.
unsigned long long ticks_since_boot() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const auto per_second = static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK));
    return static_cast<unsigned long long>(now.tv_sec) * per_second +
           static_cast<unsigned long long>(now.tv_nsec) * per_second / 1000000000ull;
}

// Whether `pid` is still the process that `process` (a pidfd of it) refers to: a live process
// keeps its number.
bool still_alive(int process) {
    pollfd ended{process, POLLIN, 0};
    return ::poll(&ended, 1, 0) == 0;
}

// Waits until `connection` has something to read or `deadline` has passed; whether it has.
bool readable_before(int connection, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{connection, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

// Reads the echo of the challenge with the kernel's word on who sent it; the sender, or nothing
// when the echo is short, late, or comes in pieces from more than one process.
std::optional<ucred> read_echo(int connection, Challenge& echo,
                               std::chrono::steady_clock::time_point deadline) {
    std::optional<ucred> sender;
    size_t got = 0;
    while (got < echo.size()) {
        if (!readable_before(connection, deadline)) return std::nullopt;
        iovec part{echo.data() + got, echo.size() - got};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t read = ::recvmsg(connection, &message, MSG_CMSG_CLOEXEC);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return std::nullopt;
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_CREDENTIALS)
            return std::nullopt;
        ucred credentials{};
        std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
        if (sender && sender->pid != credentials.pid) return std::nullopt;
        sender = credentials;
        got += static_cast<size_t>(read);
    }
    return sender;
}

// The prompt line that follows the echo, without its line feed; nothing when it is late, longer
// than the protocol allows or cut short.
std::optional<std::string> read_prompt(int connection,
                                       std::chrono::steady_clock::time_point deadline) {
    std::string prompt;
    char piece[askpass_prompt_limit + 1];
    while (prompt.size() <= askpass_prompt_limit) {
        if (!readable_before(connection, deadline)) return std::nullopt;
        const ssize_t read = ::recv(connection, piece, sizeof piece, 0);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return std::nullopt;
        prompt.append(piece, static_cast<size_t>(read));
        if (const size_t end = prompt.find('\n'); end != std::string::npos) {
            // Nothing may follow: the askpass waits for the answer now.
            if (end + 1 != prompt.size()) return std::nullopt;
            prompt.pop_back();
            return prompt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> proven_askpass_prompt(int connection, pid_t sudo_pid,
                                                 std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const int on = 1;
    if (::setsockopt(connection, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return std::nullopt;
    Challenge challenge{};
    if (::getrandom(challenge.data(), challenge.size(), 0) !=
        static_cast<ssize_t>(challenge.size()))
        return std::nullopt;
    const unsigned long long challenged_at = ticks_since_boot();
    if (::send(connection, challenge.data(), challenge.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(challenge.size()))
        return std::nullopt;
    Challenge echo{};
    const std::optional<ucred> sender = read_echo(connection, echo, deadline);
    if (!sender || echo != challenge || sender->uid != ::geteuid()) return std::nullopt;
    platform::Fd process(static_cast<int>(::syscall(SYS_pidfd_open, sender->pid, 0)));
    if (!process.valid()) return std::nullopt;
    const std::optional<ProcessStat> stat = stat_of(sender->pid);
    if (!stat || !still_alive(process.get()) || stat->parent != sudo_pid ||
        stat->start_ticks > challenged_at)
        return std::nullopt;
    return read_prompt(connection, deadline);
}

}  // namespace operations
