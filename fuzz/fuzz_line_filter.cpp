// The detector's line filter on any line, checked against the fingerprint check's own white-space
// trimming and file-name rule, which must agree with it on every valid UTF-8 text.
#include <string>

#include "backend/detection.h"
#include "backend/line_filter.h"
#include "backend/trust.h"
#include "fuzz/fuzz_support.h"
#include "gui/fingerprint/words.h"
#include "platform/utf8.h"

namespace {

bool is_white_space_text(std::string_view text) { return fingerprint::detail::trim(text).empty(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view line = fuzz::as_text(data, size);
    const bool valid = platform::lossy_utf8(line) == line;

    const std::string_view trimmed = backend::trim_white_space(line);
    FUZZ_CHECK(trimmed.data() >= line.data() &&
               trimmed.data() + trimmed.size() <= line.data() + line.size());
    FUZZ_CHECK(backend::trim_white_space(trimmed) == trimmed);
    if (valid) {
        FUZZ_CHECK(trimmed == fingerprint::detail::trim(line));
        // What was cut off is white space only.
        FUZZ_CHECK(is_white_space_text(line.substr(0, trimmed.data() - line.data())));
        FUZZ_CHECK(is_white_space_text(line.substr(trimmed.data() - line.data() + trimmed.size())));
    }

    const auto file_name = backend::path_file_name(trimmed);
    FUZZ_CHECK(file_name.value_or("") == fingerprint::detail::file_name(trimmed));
    if (file_name) {
        FUZZ_CHECK(!file_name->empty() && *file_name != "." && *file_name != "..");
        FUZZ_CHECK(file_name->find('/') == std::string_view::npos);
        FUZZ_CHECK(trimmed.find(*file_name) != std::string_view::npos);
    }

    const auto manager = backend::filter_detector_line(line);
    if (manager) {
        FUZZ_CHECK(file_name && backend::manager_kind_named(*file_name) == manager->kind);
        FUZZ_CHECK(backend::manager_name(manager->kind) == *file_name);
        FUZZ_CHECK(manager->path.starts_with('/'));
        FUZZ_CHECK(backend::is_trusted_executable(manager->path));
    }
    return 0;
}
