#include "gui/operations/runner.h"

#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "backend/root_trust.h"
#include "backend/script_programs.h"
#include "backend/trust.h"
#include "gui/operations/askpass.h"
#include "gui/operations/output_reader.h"
#include "gui/operations/work.h"
#include "platform/drain_after_exit.h"
#include "platform/os_error.h"

namespace operations {
namespace {

// Answers for apt, dpkg and debconf in every root script, which would otherwise stop at a question
// nobody can see and leave a package half-configured: a configuration file the user changed keeps
// the user's version (the package's new one lands beside it as .dpkg-dist); dpkg's own default
// forces stay on.
constexpr const char* unattended_package_settings[] = {
    "DEBIAN_FRONTEND=noninteractive",
    "DPKG_FORCE=security-mac,downgrade,confdef,confold",
};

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

// Starts `command` with every stream piped and its output streamed, then hands the child to
// `feed` (which closes its standard input and gives it what it needs, or fails with a text), and
// waits for the child and the reader.
template <class Feed>
platform::Status run_streamed(platform::Command command, Feed feed, const EventSender& events) {
    command.streams(platform::Stdio::Pipe, platform::Stdio::Pipe, platform::Stdio::Pipe);
    auto child = platform::spawn(command);
    if (!child) return platform::fail("Cannot start process: " + child.error());

    // Declared after the child, so gone before it: the keeper ends with the pipes' end of file.
    auto keeper =
        platform::DrainAfterExit::start({child->stdout_pipe().get(), child->stderr_pipe().get()});
    if (!keeper) {
        kill_and_reap(*child);
        return platform::fail("Cannot start process: " + keeper.error());
    }

    std::thread reader;
    try {
        reader = std::thread(read_output, std::move(child->stdout_pipe()),
                             std::move(child->stderr_pipe()), events);
    } catch (const std::system_error& error) {
        child->stdin_pipe().reset();
        kill_and_reap(*child);
        return platform::fail(std::string("Cannot read process output: ") + error.what());
    }

    if (platform::Status fed = feed(*child); !fed) {
        kill_and_reap(*child);
        reader.join();
        return fed;
    }

    auto status = child->wait();
    reader.join();
    if (!status) return platform::fail(status.error());
    if (platform::exited_successfully(*status)) return {};
    return platform::fail("Process failed (" + platform::exit_status_text(*status) +
                          "). Check the output above.");
}

platform::Status send_failed(int error) {
    return platform::fail("Cannot send authorization: " + platform::os_error_text(error));
}

}  // namespace

platform::Result<RootPrograms> find_root_programs() {
    RootPrograms programs;
    for (auto [name, path] : {std::pair{"bash", &programs.bash}, std::pair{"sudo", &programs.sudo},
                              std::pair{"env", &programs.env}}) {
        auto found = backend::trusted_system_program(name);
        if (!found) return platform::fail(program_not_found(name));
        if (auto trusted = backend::check_root_executable(*found); !trusted)
            return platform::fail(trusted.error());
        *path = std::move(*found);
    }
    return programs;
}

platform::Command sudo_command(const RootPrograms& programs, std::string_view script,
                               std::string_view zero, bool non_interactive) {
    platform::Command command(programs.sudo);
    if (non_interactive) {
        command.arg("-n").arg("--");
    } else {
        // The askpass gets "%p", the account whose password sudo wants, as its prompt.
        command.arg("-A").arg("-k").arg("-p").arg("%p").arg("--");
    }
    // The search path the root programs were checked along, whatever sudo keeps or sets.
    command.arg(programs.env).arg("PATH=" + std::string(backend::script_search_path));
    for (const char* setting : unattended_package_settings) command.arg(setting);
    command.arg(programs.bash).arg("-c").arg(std::string(script)).arg(std::string(zero));
    return command;
}

platform::Result<platform::Command> sudo(std::string_view script, bool non_interactive) {
    auto programs = find_root_programs();
    if (!programs) return platform::fail(programs.error());
    return sudo_command(*programs, script, "orvik-gui", non_interactive);
}

platform::Status stream(platform::Command command, platform::WipingText password,
                        const EventSender& events) {
    return run_streamed(
        std::move(command),
        [&password](platform::Child& child) -> platform::Status {
            int error = password.empty()
                            ? 0
                            : write_password_line(child.stdin_pipe().get(), password.view());
            child.stdin_pipe().reset();
            password = platform::WipingText();
            if (error != 0) return send_failed(error);
            return {};
        },
        events);
}

platform::Status stream_as_root(platform::Command command, platform::WipingText password,
                                const EventSender& events) {
    if (password.empty()) return stream(std::move(command), std::move(password), events);
    auto askpass = askpass_program();
    if (!askpass) return platform::fail(askpass.error());
    auto listener = AskpassListener::open();
    if (!listener) return platform::fail("Cannot start process: " + listener.error());
    listener->wire(command, *askpass);
    return run_streamed(
        std::move(command),
        [&](platform::Child& child) -> platform::Status {
            child.stdin_pipe().reset();
            auto served = listener->serve(child.pid(), password);
            if (!served) return platform::fail("Cannot send authorization: " + served.error());
            if (*served == Question::AskedAgain) {
                events.send(PasswordRefused{true});
                return platform::fail("Sorry, try again.");
            }
            if (*served == Question::OtherOwner) {
                events.send(PasswordRefused{false});
                return platform::fail("sudo asks for the password of " + password_owner() + ".");
            }
            return {};
        },
        events);
}

void forget_credentials(const std::string& sudo) {
    platform::Command command(sudo);
    command.arg("-k");
    command.streams(platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null);
    auto child = platform::spawn(command);
    if (child) (void)child->wait();
}

}  // namespace operations
