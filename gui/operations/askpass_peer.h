#pragma once
// How the window knows that a connection to its askpass socket comes from the askpass of the sudo
// it started (see askpass_protocol.h).
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace operations {

// Sends a challenge over `connection` and waits at most `patience` for its echo. True when the
// echo is exact and its sender, as the kernel names it, is a live process of this user whose
// parent is `sudo_pid` and which had started before the challenge was sent: a process that took
// over the number of an earlier sender fails the last test. Then reads the prompt line that
// follows, within the same patience. The prompt (without its line feed) when all of it holds;
// nothing otherwise.
std::optional<std::string> proven_askpass_prompt(int connection, pid_t sudo_pid,
                                                 std::chrono::milliseconds patience);

}  // namespace operations
