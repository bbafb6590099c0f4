#include "gui/operations/output_reader.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <utility>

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

// One read of at most `most` bytes from `pipe`, sent as one Output. The number of bytes read, or
// 0 once the pipe is done: at end of file, or after a read error has been reported.
size_t forward_piece(int pipe, size_t most, std::string& buffer, const EventSender& events) {
    for (;;) {
        ssize_t got = 0;
        int read_error = 0;
        buffer.resize_and_overwrite(most, [&](char* data, size_t size) {
            got = ::read(pipe, data, size);
            read_error = errno;
            return got > 0 ? static_cast<size_t>(got) : 0;
        });
        if (got > 0) {
            events.send(Output{piece_text(buffer)});
            return static_cast<size_t>(got);
        }
        if (got < 0 && read_error == EINTR) continue;
        if (got < 0)
            events.send(
                Output{"\nOutput read failed: " + platform::os_error_text(read_error) + "\n"});
        return 0;
    }
}

// The bytes waiting in `pipe`; 0 where none are, as at end of file, or where it cannot tell.
size_t bytes_waiting(int pipe) {
    int waiting = 0;
    if (::ioctl(pipe, FIONREAD, &waiting) != 0) return 0;
    return static_cast<size_t>(std::max(waiting, 0));
}

// Forwards what was waiting in `pipe` when poll found it ready, and no more: whatever either pipe
// gets later is read after it. At least one read, which sees end of file or an error. False once
// the pipe is done.
bool forward_waiting(int pipe, std::string& buffer, const EventSender& events) {
    size_t left = bytes_waiting(pipe);
    do {
        const size_t got =
            forward_piece(pipe, left > 0 ? std::min(left, reader_buffer_size) : reader_buffer_size,
                          buffer, events);
        if (got == 0) return false;
        left -= std::min(left, got);
    } while (left > 0);
    return true;
}

}  // namespace

void read_output(platform::Fd standard_output, platform::Fd standard_error, EventSender events) {
    std::array<platform::Fd, 2> pipes{std::move(standard_output), std::move(standard_error)};
    // A pipe that is done stays in the set with a negative descriptor, which poll skips.
    std::array<pollfd, 2> watched{};
    for (size_t i = 0; i < pipes.size(); ++i) watched[i] = {pipes[i].get(), POLLIN, 0};
    size_t open = pipes.size();
    std::string buffer;
    while (open > 0) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            const std::string failure = platform::os_error_text(errno);
            events.send(Output{"\nOutput read failed: " + failure + "\n"});
            return;
        }
        for (size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) continue;
            if (forward_waiting(watched[i].fd, buffer, events)) continue;
            watched[i].fd = -1;
            pipes[i].reset();
            --open;
        }
    }
}

}  // namespace operations
