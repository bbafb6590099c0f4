#pragma once
// Owned file descriptors and the few raw I/O loops the programs need.
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace platform {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset();

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// A pipe whose both ends are close-on-exec.
Result<Pipe> make_pipe();

// Writes every byte, retrying short writes and EINTR; the error is the OS text.
Status write_all(int fd, std::string_view bytes);

// Reads until end of file.
Result<std::string> read_to_end(int fd);

}  // namespace platform
