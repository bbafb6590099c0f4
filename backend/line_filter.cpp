// The detector line filter: trim, file name, exact kind name, canonical path, trust.
#include "backend/line_filter.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "backend/detection.h"
#include "backend/trust.h"
#include "platform/paths.h"

namespace backend {
namespace {

// Every character with the Unicode White_Space property, UTF-8 encoded.
constexpr std::array<std::string_view, 25> unicode_white_space = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",      // U+0085 next line
    "\xC2\xA0",      // U+00A0 no-break space
    "\xE1\x9A\x80",  // U+1680 Ogham space mark
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A",  // U+2000 to U+200A
    "\xE2\x80\xA8",  // U+2028 line separator
    "\xE2\x80\xA9",  // U+2029 paragraph separator
    "\xE2\x80\xAF",  // U+202F narrow no-break space
    "\xE2\x81\x9F",  // U+205F medium mathematical space
    "\xE3\x80\x80",  // U+3000 ideographic space
};

// The encoded length of the white-space character `text` starts (or ends) with, or 0.
size_t leading_white_space(std::string_view text) {
    for (std::string_view space : unicode_white_space)
        if (text.starts_with(space)) return space.size();
    return 0;
}

size_t trailing_white_space(std::string_view text) {
    for (std::string_view space : unicode_white_space)
        if (text.ends_with(space)) return space.size();
    return 0;
}

constexpr std::array<std::pair<std::string_view, ManagerKind>, 5> kinds = {{
    {"pacman", ManagerKind::Pacman},
    {"flatpak", ManagerKind::Flatpak},
    {"apt", ManagerKind::Apt},
    {"dnf", ManagerKind::Dnf},
    {"snap", ManagerKind::Snap},
}};

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (size_t length = leading_white_space(text)) text.remove_prefix(length);
    while (size_t length = trailing_white_space(text)) text.remove_suffix(length);
    return text;
}

std::optional<std::string_view> path_file_name(std::string_view path) {
    // Components without the empty ones ("//", trailing "/") and without "." ones; a leading "."
    // would be the current directory, which has no name either, so dropping it is the same.
    std::optional<std::string_view> last;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view component = path.substr(0, slash);
        if (!component.empty() && component != ".") last = component;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    if (!last || *last == "..") return std::nullopt;
    return last;
}

std::string_view manager_name(ManagerKind kind) {
    for (const auto& [name, value] : kinds)
        if (value == kind) return name;
    return {};
}

std::optional<ManagerKind> manager_kind_named(std::string_view file_name) {
    for (const auto& [name, kind] : kinds)
        if (name == file_name) return kind;
    return std::nullopt;
}

std::optional<DetectedManager> filter_detector_line(std::string_view line) {
    std::string_view text = trim_white_space(line);
    auto file_name = path_file_name(text);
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
