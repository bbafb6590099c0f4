#pragma once
// Exclusively created temporary files and self-removing temporary directories with random names.
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/result.h"

namespace platform {

// Six characters from A-Z, a-z and 0-9.
std::string random_name_suffix();

struct TempFile {
    Fd fd;
    std::string path;
};

// Creates `directory`/`prefix`XXXXXX exclusively, read-write, mode 0600. A taken name is drawn
// again; after 65536 taken names it fails with "too many temporary files exist". Errors carry
// ` at path "…"` with the path tried (the directory for the "too many" case).
Result<TempFile> create_temp_file(const std::string& directory, std::string_view prefix);

// A directory `parent`/`prefix`XXXXXX, mode 0700, removed with everything in it when the handle
// goes.
class TempDir {
  public:
    static Result<TempDir> create(const std::string& parent, std::string_view prefix = ".tmp");

    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&&) = delete;
    TempDir(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return path_; }

  private:
    explicit TempDir(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace platform
