// The pure parts of the detector line filter: the kind names and which lines pass (trimming and
// the file-name rule are platform::trim_white_space and platform::last_path_component). The parts
// that look at files are in tests/integration/backend_detection_test.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "backend/detection.h"

namespace {

using backend::ManagerKind;

TEST(ManagerKind, NamesAreTheExecutableNames) {
    EXPECT_EQ(backend::manager_name(ManagerKind::Pacman), "pacman");
    EXPECT_EQ(backend::manager_name(ManagerKind::Flatpak), "flatpak");
    EXPECT_EQ(backend::manager_name(ManagerKind::Apt), "apt");
    EXPECT_EQ(backend::manager_name(ManagerKind::Dnf), "dnf");
    EXPECT_EQ(backend::manager_name(ManagerKind::Snap), "snap");
}

TEST(ManagerKind, FileNamesMatchExactlyAndCaseSensitively) {
    struct Case {
        std::string_view name;
        std::optional<ManagerKind> kind;
    } cases[] = {
        {"pacman", ManagerKind::Pacman},
        {"flatpak", ManagerKind::Flatpak},
        {"apt", ManagerKind::Apt},
        {"dnf", ManagerKind::Dnf},
        {"snap", ManagerKind::Snap},
        {"Pacman", std::nullopt},
        {"APT", std::nullopt},
        {"apt-get", std::nullopt},
        {"pacman:", std::nullopt},
        {"pacman.real", std::nullopt},
        {"dnf5", std::nullopt},
        {"snapd", std::nullopt},
        {"", std::nullopt},
        {" apt", std::nullopt},
        {"apt\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(backend::manager_kind_named(c.name), c.kind) << c.name;
}

TEST(FilterDetectorLine, RejectsLinesWithoutASupportedFileName) {
    // None of these gets as far as looking at the file system.
    for (std::string_view line :
         {"", "   ", "\r", "/", ".", "..", "/usr/bin/..", "/usr/bin/Pacman", "/usr/bin/apt-get",
          "pacman:", "/usr/bin/pacman:", "Found apt", "/usr/bin/pacman.real"})
        EXPECT_FALSE(backend::filter_detector_line(line).has_value()) << line;
}

}  // namespace
