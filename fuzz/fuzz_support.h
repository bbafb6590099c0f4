#pragma once
// What every fuzz target shares: a property check that stops the run in any build type, and a
// private directory for targets whose parser reads files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/temp.h"

// A broken property is a finding like a crash: libFuzzer saves the input when the process aborts.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)

namespace fuzz {

inline std::string_view as_text(const unsigned char* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// One temporary directory for the whole run, removed at exit.
inline const std::string& scratch_directory() {
    static platform::TempDir directory = [] {
        const char* parent = std::getenv("TMPDIR");
        auto created = platform::TempDir::create(parent && *parent ? parent : "/tmp");
        if (!created) {
            std::fprintf(stderr, "cannot create a scratch directory: %s\n",
                         created.error().c_str());
            std::abort();
        }
        return std::move(*created);
    }();
    return directory.path();
}

// Replaces the file at `path` with exactly `bytes`.
inline void write_file(const std::string& path, std::string_view bytes) {
    platform::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    FUZZ_CHECK(file.valid());
    FUZZ_CHECK(platform::write_all(file.get(), bytes).has_value());
}

}  // namespace fuzz
