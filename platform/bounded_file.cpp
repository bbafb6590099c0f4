/*
 * Reads a regular file whole into memory, or fails once it proves longer than the caller's limit.
 * The size is found by reading, not taken from the file's status.
 */
#include "platform/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fd.h"
#include "platform/os_error.h"

namespace platform {

Result<std::string> read_bounded_file(const std::string& path, size_t limit) {
    Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) return fail(last_os_error());
    struct stat status;
    if (::fstat(file.get(), &status) != 0) return fail(last_os_error());
    // Checked on the open descriptor, so the answer concerns the very file that is read below.
    if (!S_ISREG(status.st_mode)) return fail("not a regular file");

    std::string data;
    char buffer[65536];
    while (data.size() <= limit) {
        // One byte beyond the limit tells a full file from an oversized one: with limit 10 and 10
        // bytes read, 1 more is wanted.
        size_t wanted = std::min(sizeof buffer, limit + 1 - data.size());
        ssize_t got = ::read(file.get(), buffer, wanted);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error());
        }
        if (got == 0) return data;
        data.append(buffer, static_cast<size_t>(got));
    }
    return fail("larger than " + std::to_string(limit) + " bytes");
}

}  // namespace platform
