// The built application image asks the system for no C library or C++ runtime newer than the
// oldest desktops it runs on have: glibc 2.34 (Enterprise Linux 9) and GCC 11's libstdc++.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"

namespace {

using Version = std::vector<int>;

Version parse_version(const std::string& text) {
    Version version;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('.', start);
        if (end == std::string::npos) end = text.size();
        version.push_back(std::stoi(text.substr(start, end - start)));
        start = end + 1;
    }
    return version;
}

// The newest version of each symbol set the system provides.
const std::map<std::string, Version> floor_of = {
    {"GLIBC", {2, 34}},
    {"GLIBCXX", {3, 4, 29}},
    {"CXXABI", {1, 3, 13}},
};

// The image is a shell stub followed by a tar archive that starts on a line of its own: the first
// line start with a tar header behind it.
std::string archive_of(const std::string& image) {
    for (size_t line = 0; line < image.size(); line = image.find('\n', line) + 1) {
        if (image.compare(line + 257, 5, "ustar") == 0) return image.substr(line);
        if (image.find('\n', line) == std::string::npos) break;
    }
    return {};
}

bool is_elf(const std::filesystem::path& file) {
    return fixtures::read_file(file).starts_with(
        "\x7f"
        "ELF");
}

TEST(PayloadSymbolFloor, NoFileOfTheImageNeedsANewerCLibraryOrCxxRuntime) {
    const std::string image = fixtures::read_file(
        fixtures::appdir() + "/usr/share/solvane/payload/Solvane-x86_64.AppImage");
    ASSERT_FALSE(image.empty()) << "the image was not built";
    const std::string archive = archive_of(image);
    ASSERT_FALSE(archive.empty()) << "no tar archive in the image";

    auto tree = platform::TempDir::create("/tmp");
    ASSERT_TRUE(tree) << tree.error();
    const std::string archive_path = tree->path() + "/image.tar";
    {
        std::ofstream out(archive_path, std::ios::binary);
        out << archive;
    }
    const std::string unpacked = tree->path() + "/tree";
    std::filesystem::create_directory(unpacked);
    auto tar = platform::run_collect(platform::Command("/usr/bin/tar")
                                         .arg("-x")
                                         .arg("-f")
                                         .arg(archive_path)
                                         .arg("-C")
                                         .arg(unpacked));
    ASSERT_TRUE(tar && platform::exited_successfully(tar->wait_status))
        << (tar ? tar->standard_error : tar.error());

    const std::regex versioned(R"(\b(GLIBC|GLIBCXX|CXXABI)_([0-9]+(\.[0-9]+)*)\)?\s+(\S+)\s*$)");
    int dynamic_files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(unpacked)) {
        if (!entry.is_regular_file() || !is_elf(entry.path())) continue;
        auto dump = platform::run_collect(
            platform::Command("/usr/bin/objdump").arg("-T").arg(entry.path().string()));
        ASSERT_TRUE(dump) << dump.error();
        // Statically linked programs have no dynamic symbol table, and need nothing.
        if (!platform::exited_successfully(dump->wait_status)) continue;
        ++dynamic_files;
        std::istringstream lines(dump->standard_output);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (!std::regex_search(line, match, versioned)) continue;
            EXPECT_LE(parse_version(match[2]), floor_of.at(match[1]))
                << entry.path().lexically_relative(unpacked).string() << " needs " << match[4]
                << " from " << match[1] << "_" << match[2];
        }
    }
    // The window program and the libraries bundled with it.
    EXPECT_GE(dynamic_files, 2);
}

}  // namespace
