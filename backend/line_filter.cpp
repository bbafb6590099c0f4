// The detector line filter: trim, file name, exact kind name, canonical path, trust.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "backend/detection.h"
#include "backend/trust.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace backend {

std::optional<DetectedManager> filter_detector_line(std::string_view line) {
    std::string_view text = platform::trim_white_space(line);
    auto file_name = platform::last_path_component(text);
    if (!file_name) return std::nullopt;
    auto kind = manager_kind_named(*file_name);
    if (!kind) return std::nullopt;
    // A path with an embedded NUL names no file (the C library would cut it short).
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    auto canonical = platform::canonical_path(std::string(text));
    if (!canonical) return std::nullopt;
    if (!is_trusted_executable(*canonical)) return std::nullopt;
    return DetectedManager{std::move(*canonical), *kind};
}

}  // namespace backend
