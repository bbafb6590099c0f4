#pragma once
// A small process that holds a second copy of a child's output pipes and starts reading them to
// nowhere only once this process is gone. A child whose reader dies outright (SIGKILL, a crash)
// then runs to its end instead of meeting a closed pipe at its next line: a package manager
// killed by SIGPIPE in the middle of a transaction can leave its database half-updated.
#include <sys/types.h>

#include <initializer_list>

#include "platform/fd.h"
#include "platform/result.h"

namespace platform {

class DrainAfterExit {
  public:
    // Forks the keeper for the read ends `pipes`. While this process lives the keeper only waits,
    // so every byte still reaches this process's own readers.
    static Result<DrainAfterExit> start(std::initializer_list<int> pipes);

    DrainAfterExit(DrainAfterExit&& other) noexcept;
    DrainAfterExit& operator=(DrainAfterExit&&) = delete;
    ~DrainAfterExit();

  private:
    DrainAfterExit(pid_t pid, Fd lifeline) : pid_(pid), lifeline_(std::move(lifeline)) {}

    pid_t pid_;
    Fd lifeline_;  // write end; its closing, by us or by our death, sets the keeper draining
};

}  // namespace platform
