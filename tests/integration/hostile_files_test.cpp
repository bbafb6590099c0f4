// Files the window reads from outside, replaced by things that are not small regular files: a
// named pipe nobody writes, an endless device, a directory, a huge file. Each read ends at once
// with the value for an unreadable file, and a good file beside them still counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "gui/fingerprint/fingerprint.h"
#include "gui/operations/system_info.h"
#include "gui/views/theme_config.h"
#include "platform/fd.h"
#include "platform/temp.h"

namespace {

// Plants each kind of hostile file where a reader expects a normal one and compares the answer
// with that for a missing or unknown source. The tests loop over one table, whose make functions
// create the file and whose kind labels a failure. Within a test each hostile file needs a path of
// its own, since mkfifo, symlink, mkdir and O_EXCL refuse a name that exists. The folder is made
// in SetUp, so path() may be called only after that.
struct Hostile {
    const char* kind;
    void (*make)(const std::string& path);
};

// Truncates an existing file, which lets a test rewrite "sudo" on each pass. A failed ASSERT ends
// only this function, not the calling test.
void write_text(const std::string& path, std::string_view text) {
    platform::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.valid()) << path;
    ASSERT_TRUE(platform::write_all(file.get(), text));
}

// The lambdas capture nothing, so they convert to plain function pointers, and they return void as
// ASSERT requires. With no writer, a plain blocking open of the pipe for reading would hang
// instead of failing.
const Hostile hostile_files[] = {
    {"named pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    {"link to the zero device",
     [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
    {"directory", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
    {"50 MB file",
     [](const std::string& path) {
         // A sparse file: its size is what counts, and it costs no disk.
         platform::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
         ASSERT_TRUE(file.valid());
         // 50 << 20 is 52,428,800 bytes.
         ASSERT_EQ(::ftruncate(file.get(), 50 << 20), 0);
     }},
};

class HostileFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        auto created = platform::TempDir::create("/tmp");
        ASSERT_TRUE(created) << created.error();
        dir_.emplace(std::move(*created));
    }
    std::string path(const std::string& name) const { return dir_->path() + "/" + name; }
    std::optional<platform::TempDir> dir_;
};

TEST_F(HostileFiles, ThemeFileFallsBackToTheDefaultTheme) {
    write_text(path("good"), "[appearance]\ntheme=amber-crt\n");
    // Makes sure the good file gives something other than the default; otherwise the comparisons
    // below would hold even for a reader that ignores its file.
    ASSERT_NE(gui::read_theme_config(path("good")), gui::read_theme_config(path("missing")));
    for (const auto& hostile : hostile_files) {
        std::string file = path(std::string("theme ") + hostile.kind);
        hostile.make(file);
        EXPECT_EQ(gui::read_theme_config(file), gui::read_theme_config(path("missing")))
            << hostile.kind;
    }
}

TEST_F(HostileFiles, SystemReportShowsUnknownForHostileSources) {
    for (const auto& hostile : hostile_files) {
        std::string file = path(std::string("release ") + hostile.kind);
        hostile.make(file);
        // The same hostile path serves as the first two sources, and the last two name files that
        // are never made.
        operations::SystemInfoSources sources{file, file, path("no-detector"), path("no-script")};
        std::string report = operations::system_info_report(sources);
        EXPECT_NE(report.find("Distribution: Unknown\n"), std::string::npos) << hostile.kind << "\n"
                                                                             << report;
        EXPECT_NE(report.find("Kernel: Unknown\n"), std::string::npos) << hostile.kind << "\n"
                                                                       << report;
    }
}

TEST_F(HostileFiles, PamFilesThatAreNotSmallTextAreNotFollowed) {
    int index = 0;
    for (const auto& hostile : hostile_files) {
        // Numbered names, common-1 to common-4, are used because the kinds contain spaces, which
        // would split the include line into more words.
        std::string service = "common-" + std::to_string(++index);
        hostile.make(path(service));
        write_text(path("sudo"), "auth include " + service + "\n");
        std::set<std::string> visited;
        EXPECT_FALSE(fingerprint::pam_supports_fingerprint(dir_->path(), "sudo", visited))
            << hostile.kind;
    }
    // The counterpart to the loop: the same kind of include, now leading to a small text file, is
    // followed and found. This shows that the false answers above come from the hostile files and
    // not from includes being ignored.
    write_text(path("common-auth"), "auth sufficient pam_fprintd.so\n");
    write_text(path("sudo"), "auth include common-auth\n");
    std::set<std::string> visited;
    EXPECT_TRUE(fingerprint::pam_supports_fingerprint(dir_->path(), "sudo", visited));
}

}  // namespace
