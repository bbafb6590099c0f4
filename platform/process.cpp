#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/os_error.h"

extern char** environ;

namespace platform {
namespace {

std::vector<std::string> child_environment(const Command& command) {
    std::map<std::string, std::string> vars;
    if (!command.clear_environment) {
        for (char** entry = environ; entry && *entry; ++entry) {
            std::string_view text(*entry);
            size_t equals = text.find('=');
            if (equals == std::string_view::npos) continue;
            vars.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
    }
    for (const auto& [name, value] : command.set_environment) vars[name] = value;
    std::vector<std::string> result;
    result.reserve(vars.size());
    for (const auto& [name, value] : vars) result.push_back(name + "=" + value);
    return result;
}

// The capacity asked for a child's output pipe. With the default 64 KiB a child that writes
// faster than its reader is woken for every page the reader frees, and both pay a context switch
// for every 4 KiB; with a megabyte it writes on while the reader catches up. A megabyte is what
// unprivileged processes may ask for by default; where the kernel refuses (a lower
// fs.pipe-max-size, or the user's pipes over fs.pipe-user-pages-hard), the pipe keeps its size.
constexpr int output_pipe_capacity = 1 << 20;

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Wires one standard stream; returns the parent's end for a pipe.
Result<Fd> wire_stream(SpawnSetup& setup, Stdio mode, int target, std::vector<Fd>& child_ends) {
    switch (mode) {
        case Stdio::Inherit:
            return Fd();
        case Stdio::Null:
            posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
            return Fd();
        case Stdio::Pipe: {
            auto pipe = make_pipe();
            if (!pipe) return fail(pipe.error());
            Fd parent_end = target == 0 ? std::move(pipe->write) : std::move(pipe->read);
            Fd child_end = target == 0 ? std::move(pipe->read) : std::move(pipe->write);
            if (target != 0) (void)::fcntl(parent_end.get(), F_SETPIPE_SZ, output_pipe_capacity);
            posix_spawn_file_actions_adddup2(&setup.actions, child_end.get(), target);
            child_ends.push_back(std::move(child_end));
            return parent_end;
        }
    }
    return Fd();
}

}  // namespace

Child::Child(Child&& other) noexcept
    : pid_(other.pid_),
      reaped_(std::exchange(other.reaped_, true)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child::~Child() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

Result<int> Child::wait() {
    if (reaped_) return fail(os_error_text(ECHILD));
    int status = 0;
    for (;;) {
        if (::waitpid(pid_, &status, 0) >= 0) break;
        if (errno != EINTR) return fail(last_os_error());
    }
    reaped_ = true;
    return status;
}

Result<std::optional<int>> Child::try_wait() {
    if (reaped_) return fail(os_error_text(ECHILD));
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fail(last_os_error());
    if (got == 0) return std::optional<int>();
    reaped_ = true;
    return std::optional<int>(status);
}

Status Child::kill(int signal) {
    if (reaped_) return fail(os_error_text(ESRCH));
    if (::kill(pid_, signal) != 0) return fail(last_os_error());
    return {};
}

Result<Child> spawn(const Command& command) {
    SpawnSetup setup;
    std::vector<Fd> child_ends;
    auto in = wire_stream(setup, command.stdin_mode, 0, child_ends);
    if (!in) return fail(in.error());
    auto out = wire_stream(setup, command.stdout_mode, 1, child_ends);
    if (!out) return fail(out.error());
    auto err = wire_stream(setup, command.stderr_mode, 2, child_ends);
    if (!err) return fail(err.error());
    if (command.working_directory)
        posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_directory->c_str());
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    sigset_t all_signals, no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
    posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
    // A process group of its own: the signals of a terminal (Ctrl+C, a closed window) go to its
    // foreground group, so they reach none of the children, a root transaction among them. Not a
    // session of its own: sudo keys the credentials a fingerprint touch caches to the parent and
    // the session, and the operation's sudo must find those the touch's sudo left.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argv_texts{command.program};
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_texts = child_environment(command);
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);

    pid_t pid = 0;
    int error = posix_spawn(&pid, command.program.c_str(), &setup.actions, &setup.attributes,
                            argv.data(), envp.data());
    if (error != 0) return fail(os_error_text(error));
    return Child(pid, std::move(*in), std::move(*out), std::move(*err));
}

Result<CollectedOutput> run_collect(Command command, size_t limit) {
    command.stdout_mode = Stdio::Pipe;
    command.stderr_mode = Stdio::Pipe;
    auto child = spawn(command);
    if (!child) return fail(child.error());

    CollectedOutput collected;
    pollfd fds[2] = {{child->stdout_pipe().get(), POLLIN, 0},
                     {child->stderr_pipe().get(), POLLIN, 0}};
    std::string* sinks[2] = {&collected.standard_output, &collected.standard_error};
    char buffer[65536];
    int open_streams = 2;
    while (open_streams > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error());
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                fds[i].fd = -1;
                --open_streams;
                continue;
            }
            if (sinks[i]->size() + static_cast<size_t>(got) > limit) {
                (void)child->kill(SIGKILL);
                (void)child->wait();
                return fail("its output exceeded " + std::to_string(limit) +
                            " bytes, so it was stopped");
            }
            sinks[i]->append(buffer, static_cast<size_t>(got));
        }
    }
    auto status = child->wait();
    if (!status) return fail(status.error());
    collected.wait_status = *status;
    return collected;
}

std::string exit_status_text(int wait_status) {
    if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        int signal = WTERMSIG(wait_status);
        std::string text = "signal: " + std::to_string(signal);
        if (const char* name = sigabbrev_np(signal)) text += std::string(" (SIG") + name + ")";
        if (WCOREDUMP(wait_status)) text += " (core dumped)";
        return text;
    }
    return "wait status: " + std::to_string(wait_status);
}

bool exited_successfully(int wait_status) {
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

}  // namespace platform
