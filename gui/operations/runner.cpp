#include "gui/operations/runner.h"

#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "backend/trust.h"
#include "gui/operations/work.h"
#include "platform/drain_after_exit.h"
#include "platform/os_error.h"
#include "platform/utf8.h"

namespace operations {
namespace {

constexpr size_t reader_buffer_size = 4096;
// A valid piece at least this long is handed over in the buffer it was read into; a shorter one
// is copied into a text of its own size, so that a queue of short pieces waiting for a stalled
// window does not hold a whole buffer for each.
constexpr size_t handover_size = reader_buffer_size / 2;

// The text of the piece in `buffer`, converted on its own.
std::string piece_text(std::string& buffer) {
    if (buffer.size() >= handover_size && platform::valid_utf8_length(buffer) == buffer.size())
        return std::exchange(buffer, std::string());
    return platform::lossy_utf8(buffer);
}

// Sends every piece read from `pipe` as one Output, converted on its own; ends at end of file or
// after reporting a read error. Owns its pipe end and its copy of the sending end.
void read_pieces(platform::Fd pipe, EventSender events) {
    std::string buffer;
    for (;;) {
        ssize_t got = 0;
        int read_error = 0;
        buffer.resize_and_overwrite(reader_buffer_size, [&](char* data, size_t size) {
            got = ::read(pipe.get(), data, size);
            read_error = errno;
            return got > 0 ? static_cast<size_t>(got) : 0;
        });
        if (got == 0) return;
        if (got < 0) {
            if (read_error == EINTR) continue;
            events.send(
                Output{"\nOutput read failed: " + platform::os_error_text(read_error) + "\n"});
            return;
        }
        events.send(Output{piece_text(buffer)});
    }
}

void join(std::thread& thread) {
    if (thread.joinable()) thread.join();
}

// Kills and reaps the child; failures to do so are of no further use to anyone.
void kill_and_reap(platform::Child& child) {
    (void)child.kill(SIGKILL);
    (void)child.wait();
}

// The password and its line feed in one write from the password's own storage, so no other
// buffer ever holds them together. 0, or the error number of the write that failed.
int write_password_line(int fd, std::string_view password) {
    char line_feed = '\n';
    iovec parts[2] = {{const_cast<char*>(password.data()), password.size()}, {&line_feed, 1}};
    iovec* next = parts;
    int count = 2;
    while (count > 0) {
        ssize_t written = ::writev(fd, next, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        size_t left = static_cast<size_t>(written);
        for (; count > 0 && left >= next->iov_len; ++next, --count) left -= next->iov_len;
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return 0;
}

// What happens to the standard input of a streamed child once the password is written.
enum class UnreadPassword {
    Fails,       // a child that closed its input before reading is a failure to send
    IsExpected,  // a sudo whose policy needs no password exits without reading: not a failure
};

// stream() with the password borrowed: `written` runs right after the password was written (or
// was not, on failure), before the child is waited for.
template <class AfterWriting>
platform::Status run_streamed(platform::Command command, std::string_view password,
                              UnreadPassword unread, AfterWriting written,
                              const EventSender& events) {
    command.streams(platform::Stdio::Pipe, platform::Stdio::Pipe, platform::Stdio::Pipe);
    auto child = platform::spawn(command);
    if (!child) {
        written();
        return platform::fail("Cannot start process: " + child.error());
    }

    // Declared after the child, so gone before it: the keeper ends with the pipes' end of file.
    auto keeper =
        platform::DrainAfterExit::start({child->stdout_pipe().get(), child->stderr_pipe().get()});
    if (!keeper) {
        written();
        kill_and_reap(*child);
        return platform::fail("Cannot start process: " + keeper.error());
    }

    // Standard output's reader first, then standard error's.
    std::thread output_reader, error_reader;
    try {
        output_reader = std::thread(read_pieces, std::move(child->stdout_pipe()), events);
        error_reader = std::thread(read_pieces, std::move(child->stderr_pipe()), events);
    } catch (const std::system_error& error) {
        written();
        child->stdin_pipe().reset();
        kill_and_reap(*child);
        join(output_reader);
        return platform::fail(std::string("Cannot read process output: ") + error.what());
    }

    int write_error =
        password.empty() ? 0 : write_password_line(child->stdin_pipe().get(), password);
    child->stdin_pipe().reset();
    written();
    if (write_error == EPIPE && unread == UnreadPassword::IsExpected) write_error = 0;

    if (write_error != 0) {
        kill_and_reap(*child);
        join(output_reader);
        join(error_reader);
        return platform::fail("Cannot send authorization: " + platform::os_error_text(write_error));
    }

    auto status = child->wait();
    join(output_reader);
    join(error_reader);
    if (!status) return platform::fail(status.error());
    if (platform::exited_successfully(*status)) return {};
    return platform::fail("Process failed (" + platform::exit_status_text(*status) +
                          "). Check the output above.");
}

// sudo [-k -S -p "" | -n] -- <bash> -c <script> <zero>
platform::Command sudo_bash(const RootPrograms& programs, std::string_view script,
                            std::string_view zero, bool non_interactive) {
    platform::Command command(programs.sudo);
    if (non_interactive) {
        command.arg("-n").arg("--");
    } else {
        command.arg("-k").arg("-S").arg("-p").arg("").arg("--");
    }
    command.arg(programs.bash).arg("-c").arg(std::string(script)).arg(std::string(zero));
    return command;
}

// `sudo` with `options`, every stream on the null device; whether it exited with 0.
bool quiet_sudo(const std::string& sudo, std::initializer_list<const char*> options) {
    platform::Command command(sudo);
    for (const char* option : options) command.arg(option);
    command.streams(platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null);
    auto child = platform::spawn(command);
    if (!child) return false;
    auto status = child->wait();
    return status && platform::exited_successfully(*status);
}

}  // namespace

platform::Result<RootPrograms> find_root_programs() {
    auto bash = backend::trusted_system_program("bash");
    if (!bash) return platform::fail(program_not_found("bash"));
    auto sudo_path = backend::trusted_system_program("sudo");
    if (!sudo_path) return platform::fail(program_not_found("sudo"));
    return RootPrograms{std::move(*bash), std::move(*sudo_path)};
}

platform::Result<platform::Command> sudo(std::string_view script, bool non_interactive) {
    auto programs = find_root_programs();
    if (!programs) return platform::fail(programs.error());
    return sudo_command(*programs, script, non_interactive);
}

platform::Command sudo_command(const RootPrograms& programs, std::string_view script,
                               bool non_interactive) {
    return sudo_bash(programs, script, "orvik-gui", non_interactive);
}

platform::Status stream(platform::Command command, platform::WipingText password,
                        const EventSender& events) {
    return run_streamed(
        std::move(command), password.view(), UnreadPassword::Fails,
        [&password] { password = platform::WipingText(); }, events);
}

platform::Status validate_password(const std::string& sudo, const platform::WipingText& password,
                                   const EventSender& events) {
    platform::Command command(sudo);
    command.arg("-S").arg("-p").arg("").arg("-v");
    return run_streamed(
        std::move(command), password.view(), UnreadPassword::IsExpected, [] {}, events);
}

platform::Command privileged_update_command(const RootPrograms& programs, std::string_view script) {
    return sudo_bash(programs, script, "orvik-update", true).arg("--privileged-only");
}

bool credentials_cached(const std::string& sudo) { return quiet_sudo(sudo, {"-n", "-v"}); }

void forget_credentials(const std::string& sudo) { (void)quiet_sudo(sudo, {"-k"}); }

}  // namespace operations
