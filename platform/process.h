#pragma once
// Child processes: always an absolute program path and an explicit argument vector, never a shell
// and never a PATH search.
#include <sys/types.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fd.h"
#include "platform/result.h"

namespace platform {

enum class Stdio { Inherit, Null, Pipe };

struct Command {
    std::string program;             // absolute path; also argv[0]
    std::vector<std::string> args;   // argv[1..]
    bool clear_environment = false;  // start from an empty environment instead of ours
    std::vector<std::pair<std::string, std::string>> set_environment;  // applied after clearing
    std::optional<std::string> working_directory;
    Stdio stdin_mode = Stdio::Inherit;
    Stdio stdout_mode = Stdio::Inherit;
    Stdio stderr_mode = Stdio::Inherit;

    explicit Command(std::string program_path) : program(std::move(program_path)) {}
    Command& arg(std::string value) {
        args.push_back(std::move(value));
        return *this;
    }
    Command& streams(Stdio in, Stdio out, Stdio err) {
        stdin_mode = in;
        stdout_mode = out;
        stderr_mode = err;
        return *this;
    }
    Command& env(std::string name, std::string value) {
        set_environment.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

// A started child. Pipe ends exist for the streams that were set to Stdio::Pipe. A child that was
// never waited for is killed and reaped when its handle goes, so no zombie is left behind.
class Child {
  public:
    Child(pid_t pid, Fd in, Fd out, Fd err)
        : pid_(pid), stdin_(std::move(in)), stdout_(std::move(out)), stderr_(std::move(err)) {}
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    Fd& stdin_pipe() { return stdin_; }
    Fd& stdout_pipe() { return stdout_; }
    Fd& stderr_pipe() { return stderr_; }

    // Blocks until the child ends; returns the raw wait status.
    Result<int> wait();
    // The raw wait status when the child has ended, nothing while it runs.
    Result<std::optional<int>> try_wait();
    // Sends `signal` unless the child was already reaped.
    Status kill(int signal);

  private:
    pid_t pid_;
    bool reaped_ = false;
    Fd stdin_, stdout_, stderr_;
};

// Starts the command in a new process group with default signal dispositions, an empty signal
// mask and every descriptor above 2 closed. The error is the OS text for a program that cannot be
// started.
Result<Child> spawn(const Command& command);

struct CollectedOutput {
    int wait_status = 0;
    std::string standard_output;
    std::string standard_error;
};

// Runs the command with stdout and stderr piped (stdin as the command says), reads both to end of
// file and waits for the child. A child that writes more than `limit` bytes to either stream is
// killed and reaped, and the run fails.
Result<CollectedOutput> run_collect(Command command,
                                    size_t limit = std::numeric_limits<size_t>::max());

// Far more than a detector or the backend ever prints, far less than memory can hold.
inline constexpr size_t collected_output_limit = 1 << 20;

// "exit status: N", or "signal: N (SIGNAME)" with " (core dumped)" when the system reports one.
std::string exit_status_text(int wait_status);

bool exited_successfully(int wait_status);

}  // namespace platform
