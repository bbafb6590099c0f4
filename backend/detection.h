#pragma once
// Package-manager detection: the detector script run under a trusted bash, its lines filtered to
// trusted executables of the five supported managers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace backend {

enum class ManagerKind { Pacman, Flatpak, Apt, Dnf, Snap };

// "pacman", "flatpak", "apt", "dnf" or "snap": the executable name and the printed name.
std::string_view manager_name(ManagerKind kind);

// The kind whose name is exactly `file_name`.
std::optional<ManagerKind> manager_kind_named(std::string_view file_name);

struct DetectedManager {
    std::string path;  // canonical, every link resolved
    ManagerKind kind;  // from the file name as printed, before links are resolved
};

// <directory of /proc/self/exe>/../../scripts/detect-package-managers.sh, not normalised.
std::string detector_path();

// Runs `detector` under a trusted bash with only PATH and LC_ALL set.
platform::Result<std::vector<DetectedManager>> detect_with_script(const std::string& detector);

// detect_with_script(detector_path()) with any error read as "nothing found".
std::vector<DetectedManager> detect_package_managers();

// One detector output line to an accepted manager, or nothing.
std::optional<DetectedManager> filter_detector_line(std::string_view line);

}  // namespace backend
