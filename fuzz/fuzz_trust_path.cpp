// The trust test's path handling: the parent of any path text, and the trust verdict on any path,
// which may only accept a regular executable file.
#include <sys/stat.h>

#include <string>

#include "backend/trust.h"
#include "fuzz/fuzz_support.h"
#include "platform/paths.h"

namespace {

std::string_view without_slashes_at_ends(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

void check_parent(std::string_view path) {
    const auto parent = platform::parent_path(path);
    const bool has_component = path.find_first_not_of('/') != std::string_view::npos;
    FUZZ_CHECK(parent.has_value() == has_component);
    if (!parent) return;
    // The parent is a prefix without a trailing "/" (unless it is the root), and what follows it
    // is exactly one component with slashes around it.
    FUZZ_CHECK(path.starts_with(*parent));
    FUZZ_CHECK(*parent == "/" || !parent->ends_with('/'));
    const std::string_view last = without_slashes_at_ends(path.substr(parent->size()));
    FUZZ_CHECK(!last.empty() && last.find('/') == std::string_view::npos);
    if (parent->empty())
        FUZZ_CHECK(path.substr(0, path.find_last_not_of('/')).find('/') == std::string_view::npos);
    FUZZ_CHECK(path.starts_with('/') == parent->starts_with('/'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string path(fuzz::as_text(data, size));
    check_parent(path);
    if (backend::is_trusted_executable(path)) {
        FUZZ_CHECK(path.find('\0') == std::string::npos);
        struct stat status;
        FUZZ_CHECK(::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode));
        FUZZ_CHECK((status.st_mode & (S_IWGRP | S_IWOTH)) == 0);
    }
    return 0;
}
