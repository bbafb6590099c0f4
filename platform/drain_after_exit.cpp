#include "platform/drain_after_exit.h"

#include <linux/close_range.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/os_error.h"

namespace platform {
namespace {

constexpr int most_pipes = 3;

// Closes every descriptor but the `count` in `kept`, which must be sorted.
void close_all_but(const int* kept, int count) {
    unsigned first = 0;
    for (int i = 0; i < count; ++i) {
        if (static_cast<unsigned>(kept[i]) > first)
            (void)syscall(SYS_close_range, first, static_cast<unsigned>(kept[i]) - 1, 0u);
        first = static_cast<unsigned>(kept[i]) + 1;
    }
    (void)syscall(SYS_close_range, first, ~0u, 0u);
}

// The keeper, in the forked child of a threaded process: system calls only, no allocation.
[[noreturn]] void keep(int lifeline, const int* pipes, int count) {
    // Out of the window's process group, which a terminal's Ctrl+C or hang-up signals.
    (void)::setpgid(0, 0);
    int kept[most_pipes + 1];
    std::copy(pipes, pipes + count, kept);
    kept[count] = lifeline;
    std::sort(kept, kept + count + 1);
    close_all_but(kept, count + 1);

    // Nothing is ever written to the lifeline: it reports only its closing.
    pollfd watched = {lifeline, POLLIN, 0};
    while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
    }

    pollfd open[most_pipes];
    for (int i = 0; i < count; ++i) open[i] = {pipes[i], POLLIN, 0};
    int left = count;
    char sink[65536];
    while (left > 0) {
        if (::poll(open, static_cast<nfds_t>(count), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (open[i].fd < 0 || open[i].revents == 0) continue;
            const ssize_t got = ::read(open[i].fd, sink, sizeof sink);
            if (got > 0 || (got < 0 && errno == EINTR)) continue;
            open[i].fd = -1;
            --left;
        }
    }
    _exit(0);
}

}  // namespace

Result<DrainAfterExit> DrainAfterExit::start(std::initializer_list<int> pipes) {
    if (pipes.size() > most_pipes) return fail("too many pipes to keep");
    auto lifeline = make_pipe();
    if (!lifeline) return fail(lifeline.error());
    const pid_t pid = ::fork();
    if (pid < 0) return fail(last_os_error());
    if (pid == 0) keep(lifeline->read.get(), pipes.begin(), static_cast<int>(pipes.size()));
    return DrainAfterExit(pid, std::move(lifeline->write));
}

DrainAfterExit::DrainAfterExit(DrainAfterExit&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), lifeline_(std::move(other.lifeline_)) {}

DrainAfterExit::~DrainAfterExit() {
    if (pid_ < 0) return;
    // Our readers have seen the end of the pipes by now, so the keeper finds it at once too.
    lifeline_.reset();
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace platform
