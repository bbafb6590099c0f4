// The pure parts of the detector line filter: trimming, the file-name rule and the
// kind names. The parts that look at files are in tests/integration/backend_detection_test.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "backend/detection.h"
#include "backend/line_filter.h"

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

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    } cases[] = {
        {"/usr/bin/pacman", "/usr/bin/pacman"},
        {"   /usr/bin/pacman   ", "/usr/bin/pacman"},
        {"/usr/bin/pacman\r", "/usr/bin/pacman"},
        {"\t\v\f\r\n /usr/bin/apt \n\r\f\v\t", "/usr/bin/apt"},
        {"\xC2\xA0/usr/bin/apt\xC2\x85", "/usr/bin/apt"},                      // U+00A0, U+0085
        {"\xE3\x80\x80/usr/bin/apt\xE2\x80\xA8\xE2\x80\xA9", "/usr/bin/apt"},  // U+3000, U+2028/9
        {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A"
         "a"
         "\xE2\x80\xAF\xE2\x81\x9F",
         "a"},
        {"/usr/bin/my apt", "/usr/bin/my apt"},  // inner space stays
        {"\xE2\x80\x8B"
         "apt",
         "\xE2\x80\x8B"
         "apt"},                                                     // U+200B is no white space
        {"\xEF\xBF\xBD /usr/bin/apt", "\xEF\xBF\xBD /usr/bin/apt"},  // U+FFFD neither
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(backend::trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(PathFileName, IsTheLastComponentLikeAPath) {
    struct Case {
        std::string_view path;
        std::optional<std::string_view> name;
    } cases[] = {
        {"/usr/bin/pacman", "pacman"},
        {"pacman", "pacman"},
        {"./pacman", "pacman"},
        {"/usr/bin/pacman/", "pacman"},
        {"/usr/bin/pacman//", "pacman"},
        {"//usr//bin//pacman", "pacman"},
        {"/usr/bin/pacman/.", "pacman"},
        {"/usr/bin/./pacman/./.", "pacman"},
        {"/usr/bin/../bin/apt", "apt"},
        {"/usr/bin/pacman:", "pacman:"},
        {"/usr/bin/..", std::nullopt},
        {"..", std::nullopt},
        {"../", std::nullopt},
        {"/", std::nullopt},
        {"//", std::nullopt},
        {".", std::nullopt},
        {"./", std::nullopt},
        {"/.", std::nullopt},
        {"", std::nullopt},
        {"/usr/bin/...", "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(backend::path_file_name(c.path), c.name) << c.path;
}

TEST(FilterDetectorLine, RejectsLinesWithoutASupportedFileName) {
    // None of these gets as far as looking at the file system.
    for (std::string_view line :
         {"", "   ", "\r", "/", ".", "..", "/usr/bin/..", "/usr/bin/Pacman", "/usr/bin/apt-get",
          "pacman:", "/usr/bin/pacman:", "Found apt", "/usr/bin/pacman.real"})
        EXPECT_FALSE(backend::filter_detector_line(line).has_value()) << line;
}

}  // namespace
