#pragma once
// A whole file mapped read-only: its bytes come from the page cache as they are touched and are
// shared with every process that maps the same file, so a large file read this way costs no
// private copy. Reading a file that another process truncates while it is mapped faults; system
// files are replaced by renaming a new file over them, which leaves the mapped one intact.
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace platform {

class MappedFile {
  public:
    // Fails with the OS text, or when the file is empty (which cannot be mapped).
    static Result<MappedFile> open(const std::string& path);

    MappedFile(MappedFile&& other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {static_cast<const char*>(bytes_), size_}; }

  private:
    MappedFile(void* bytes, size_t size) : bytes_(bytes), size_(size) {}

    void* bytes_ = nullptr;
    size_t size_ = 0;
};

}  // namespace platform
