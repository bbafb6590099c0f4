// The five supported managers by name.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "backend/detection.h"

namespace backend {
namespace {

// Both lookups scan this table, so a new ManagerKind needs a row here and a larger array size.
constexpr std::array<std::pair<std::string_view, ManagerKind>, 5> kinds = {{
    {"pacman", ManagerKind::Pacman},
    {"flatpak", ManagerKind::Flatpak},
    {"apt", ManagerKind::Apt},
    {"dnf", ManagerKind::Dnf},
    {"snap", ManagerKind::Snap},
}};

}  // namespace

std::string_view manager_name(ManagerKind kind) {
    for (const auto& [name, value] : kinds)
        if (value == kind) return name;
    // Reached only for a value without a row, which gives an empty name.
    return {};
}

std::optional<ManagerKind> manager_kind_named(std::string_view file_name) {
    // The comparison is exact and case-sensitive: "apt" gives Apt, "apt-get" and "APT" give
    // nothing.
    for (const auto& [name, kind] : kinds)
        if (name == file_name) return kind;
    return std::nullopt;
}

}  // namespace backend
