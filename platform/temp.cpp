#include "platform/temp.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/display_text.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace platform {
namespace {

constexpr int max_attempts = 65536;

std::string at_path(std::string text, const std::string& path) {
    return text + " at path \"" + displayed_path(path) + "\"";
}

// Calls `make(candidate)` with fresh names until it succeeds or fails with something else than
// EEXIST.
template <class Make>
Result<std::string> with_fresh_name(const std::string& directory, std::string_view prefix,
                                    Make make) {
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        std::string candidate = join_path(directory, std::string(prefix) + random_name_suffix());
        if (make(candidate)) return candidate;
        if (errno != EEXIST) return fail(at_path(last_os_error(), candidate));
    }
    return fail(at_path("too many temporary files exist", directory));
}

}  // namespace

std::string random_name_suffix() {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // getrandom rather than arc4random: the latter needs a C library from 2022 on, which the
    // oldest desktops the image runs on do not have. Bytes at or above the last whole multiple of
    // the alphabet's size are drawn again, so every letter is equally likely.
    constexpr unsigned usable = 256 - 256 % alphabet.size();
    std::string suffix;
    while (suffix.size() < 6) {
        std::array<unsigned char, 16> bytes;
        const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::abort();  // a kernel without the call (before 3.17), as arc4random would
        }
        for (ssize_t i = 0; i < got && suffix.size() < 6; ++i)
            if (bytes[i] < usable) suffix.push_back(alphabet[bytes[i] % alphabet.size()]);
    }
    return suffix;
}

Result<TempFile> create_temp_file(const std::string& directory, std::string_view prefix) {
    int fd = -1;
    auto path = with_fresh_name(directory, prefix, [&](const std::string& candidate) {
        fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return fd >= 0;
    });
    if (!path) return fail(path.error());
    return TempFile{Fd(fd), std::move(*path)};
}

Result<TempDir> TempDir::create(const std::string& parent, std::string_view prefix) {
    auto path = with_fresh_name(parent, prefix, [](const std::string& candidate) {
        return ::mkdir(candidate.c_str(), 0700) == 0;
    });
    if (!path) return fail(path.error());
    return TempDir(std::move(*path));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDir::~TempDir() {
    if (!path_.empty()) remove_tree(path_);
}

}  // namespace platform
