#include "gui/operations/runner.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "backend/trust.h"
#include "gui/operations/work.h"
#include "platform/os_error.h"
#include "platform/utf8.h"

namespace operations {
namespace {

constexpr size_t reader_buffer_size = 4096;

// Sends every piece read from `pipe` as one Output, converted on its own; ends at end of file or
// after reporting a read error. Owns its pipe end and its copy of the sending end.
void read_pieces(platform::Fd pipe, EventSender events) {
    std::unique_ptr<char[]> buffer(new char[reader_buffer_size]);
    for (;;) {
        ssize_t got = ::read(pipe.get(), buffer.get(), reader_buffer_size);
        if (got == 0) return;
        if (got < 0) {
            if (errno == EINTR) continue;
            events.send(Output{"\nOutput read failed: " + platform::last_os_error() + "\n"});
            return;
        }
        events.send(Output{platform::lossy_utf8(std::string_view(buffer.get(), static_cast<size_t>(got)))});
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

}  // namespace

platform::Result<platform::Command> sudo(std::string_view script, bool non_interactive) {
    auto bash = backend::trusted_system_program("bash");
    if (!bash) return platform::fail(program_not_found("bash"));
    auto sudo_path = backend::trusted_system_program("sudo");
    if (!sudo_path) return platform::fail(program_not_found("sudo"));

    platform::Command command(*sudo_path);
    if (non_interactive) {
        command.arg("-n").arg("--");
    } else {
        command.arg("-k").arg("-S").arg("-p").arg("").arg("--");
    }
    command.arg(*bash).arg("-c").arg(std::string(script)).arg("orvik-gui");
    return command;
}

platform::Status stream(platform::Command command, platform::WipingText password, const EventSender& events) {
    command.stdin_mode = platform::Stdio::Pipe;
    command.stdout_mode = platform::Stdio::Pipe;
    command.stderr_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(command);
    if (!child) {
        password = platform::WipingText();
        return platform::fail("Cannot start process: " + child.error());
    }

    // Standard output's reader first, then standard error's.
    std::thread output_reader, error_reader;
    try {
        output_reader = std::thread(read_pieces, std::move(child->stdout_pipe()), events);
        error_reader = std::thread(read_pieces, std::move(child->stderr_pipe()), events);
    } catch (const std::system_error& error) {
        password = platform::WipingText();
        child->stdin_pipe().reset();
        kill_and_reap(*child);
        join(output_reader);
        return platform::fail(std::string("Cannot read process output: ") + error.what());
    }

    // The password and its line feed leave the wiping buffer only for the pipe.
    platform::Status sent;
    if (!password.empty()) {
        password.append("\n");
        sent = platform::write_all(child->stdin_pipe().get(), password.view());
    }
    child->stdin_pipe().reset();
    password = platform::WipingText();

    if (!sent) {
        kill_and_reap(*child);
        join(output_reader);
        join(error_reader);
        return platform::fail("Cannot send authorization: " + sent.error());
    }

    auto status = child->wait();
    join(output_reader);
    join(error_reader);
    if (!status) return platform::fail(status.error());
    if (platform::exited_successfully(*status)) return {};
    return platform::fail("Process failed (" + platform::exit_status_text(*status) + "). Check the output above.");
}

}  // namespace operations
