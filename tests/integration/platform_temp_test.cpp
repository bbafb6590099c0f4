// Temporary files and directories on the real file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "platform/paths.h"
#include "platform/temp.h"

namespace {

// Exercises the temporary file and directory helpers on the real file system: names, permission
// bits, open descriptors, error texts and clean-up. The path helpers use lstat, so a symbolic link
// is judged as itself and not by its target. Umask and TempDir act through their destructors, so
// the scope in which a test declares them decides when the mask returns and when a directory
// disappears.
bool exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

mode_t mode_of(const std::string& path) {
    // Zeroed because the result of lstat is ignored: for a missing path the mode stays 0, and the
    // type and permission checks in the tests fail.
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode;
}

bool is_name_suffix(std::string_view suffix) {
    if (suffix.size() != 6) return false;
    for (char c : suffix) {
        // Plain ranges do not depend on the locale, and a negative char simply falls outside them.
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Sets the umask for the life of the object.
class Umask {
  public:
    // umask returns the previous mask while setting the new one. The mask belongs to the whole
    // process, so it has to be put back for later tests.
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

  private:
    mode_t saved_;
};

platform::TempDir temp_dir(const std::string& parent = "/tmp") {
    auto dir = platform::TempDir::create(parent);
    // ASSERT macros need a function returning void; an exception is reported by GoogleTest as a
    // failure of the calling test.
    if (!dir) throw std::runtime_error(dir.error());
    return std::move(*dir);
}

TEST(PlatformTemp, RandomNameSuffix) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string suffix = platform::random_name_suffix();
        EXPECT_TRUE(is_name_suffix(suffix)) << suffix;
        seen.insert(suffix);
    }
    // Six characters out of 62 give about 56.8 billion names, so repeats are very unlikely. The
    // bound still tolerates up to nine in 1000 draws.
    EXPECT_GT(seen.size(), 990u);
}

TEST(PlatformTemp, FileIsNewPrivateAndReadWrite) {
    auto dir = temp_dir();
    // With mask 0 no permission bit is filtered out, so 0600 below must come from the creating
    // call itself.
    Umask open_umask(0);
    auto file = platform::create_temp_file(dir.path(), "update.sh.");
    ASSERT_TRUE(file.has_value()) << file.error();
    std::string prefix = dir.path() + "/update.sh.";
    ASSERT_TRUE(file->path.starts_with(prefix)) << file->path;
    EXPECT_TRUE(is_name_suffix(std::string_view(file->path).substr(prefix.size()))) << file->path;

    EXPECT_TRUE(S_ISREG(mode_of(file->path)));
    EXPECT_EQ(mode_of(file->path) & 07777, 0600u);
    struct stat by_fd {
    }, by_path{};
    ASSERT_EQ(::fstat(file->fd.get(), &by_fd), 0);
    ASSERT_EQ(::stat(file->path.c_str(), &by_path), 0);
    // Equal inode numbers show that the descriptor and the returned path lead to the same file.
    EXPECT_EQ(by_fd.st_ino, by_path.st_ino);
    EXPECT_EQ(by_fd.st_size, 0);
    EXPECT_TRUE(::fcntl(file->fd.get(), F_GETFD) & FD_CLOEXEC);

    ASSERT_EQ(::write(file->fd.get(), "abc", 3), 3);
    char back[3];
    // pread takes its own offset, so the write position, now 3, need not be rewound.
    ASSERT_EQ(::pread(file->fd.get(), back, 3, 0), 3);
    EXPECT_EQ(std::string(back, 3), "abc");
}

TEST(PlatformTemp, FilesNeverReuseAName) {
    auto dir = temp_dir();
    std::set<std::string> paths;
    for (int i = 0; i < 300; ++i) {
        auto file = platform::create_temp_file(dir.path(), "x");
        ASSERT_TRUE(file.has_value()) << file.error();
        // Each file holds its own index. Had a later call opened an earlier file again, one mark
        // would be overwritten and fewer than 300 contents would remain.
        std::string mark = std::to_string(i);
        ASSERT_EQ(::write(file->fd.get(), mark.data(), mark.size()),
                  static_cast<ssize_t>(mark.size()));
        EXPECT_TRUE(paths.insert(file->path).second) << file->path;
    }
    std::set<std::string> contents;
    for (const auto& path : paths) {
        std::ifstream in(path);
        std::string text;
        in >> text;
        contents.insert(text);
    }
    EXPECT_EQ(contents.size(), 300u) << "a file was created twice";
}

TEST(PlatformTemp, FileErrorNamesThePathTried) {
    std::string missing = "/nonexistent/solvane-test-directory";
    auto file = platform::create_temp_file(missing, "pre");
    ASSERT_FALSE(file.has_value());
    std::string start = "No such file or directory (os error 2) at path \"" + missing + "/pre";
    ASSERT_TRUE(file.error().starts_with(start)) << file.error();
    // After the start come the six suffix characters and the closing quote.
    EXPECT_EQ(file.error().size(), start.size() + 6 + 1) << file.error();
    EXPECT_TRUE(file.error().ends_with("\""));

    auto dir = temp_dir();
    std::string regular = dir.path() + "/plain";
    std::ofstream(regular) << "x";
    auto under_file = platform::create_temp_file(regular, "pre");
    ASSERT_FALSE(under_file.has_value());
    EXPECT_TRUE(under_file.error().starts_with("Not a directory (os error 20) at path \"" +
                                               regular + "/pre"))
        << under_file.error();
}

TEST(PlatformTemp, DirectoryIsPrivateWhateverTheUmask) {
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        Umask set(mask);
        auto dir = temp_dir();
        std::string prefix = "/tmp/.tmp";
        ASSERT_TRUE(dir.path().starts_with(prefix)) << dir.path();
        EXPECT_TRUE(is_name_suffix(std::string_view(dir.path()).substr(prefix.size())))
            << dir.path();
        EXPECT_TRUE(S_ISDIR(mode_of(dir.path())));
        EXPECT_EQ(mode_of(dir.path()) & 07777, 0700u) << "umask " << mask;
    }
}

TEST(PlatformTemp, DirectoryIsRemovedWithItsContents) {
    std::string path;
    auto outside = temp_dir();
    std::string kept = outside.path() + "/kept";
    std::ofstream(kept) << "must survive";
    {
        auto dir = temp_dir();
        path = dir.path();
        ASSERT_TRUE(platform::create_directories(path + "/a/b/c").has_value());
        std::ofstream(path + "/a/b/c/file") << "content";
        std::ofstream(path + "/top") << "content";
        ASSERT_EQ(::symlink(outside.path().c_str(), (path + "/link").c_str()), 0);
        // Without write permission on b, a user other than root cannot delete c until removal
        // changes the mode.
        ASSERT_EQ(::chmod((path + "/a/b").c_str(), 0500), 0);
        EXPECT_TRUE(exists(path + "/a/b/c/file"));
    }
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(exists(kept)) << "removal followed a symbolic link";
}

TEST(PlatformTemp, MovedDirectoryIsRemovedOnceByItsOwner) {
    std::string path;
    {
        auto dir = temp_dir();
        path = dir.path();
        std::optional<platform::TempDir> owner;
        {
            // This object passes the directory on to owner and is destroyed at the end of the
            // block, while owner still lives. The directory must outlast it.
            platform::TempDir moved(std::move(dir));
            EXPECT_EQ(moved.path(), path);
            EXPECT_TRUE(dir.path().empty());  // NOLINT(bugprone-use-after-move)
            owner.emplace(std::move(moved));
        }
        EXPECT_TRUE(exists(path)) << "removed by a moved-from handle";
    }
    EXPECT_FALSE(exists(path));
}

TEST(PlatformTemp, DirectoryErrorNamesThePathTried) {
    auto dir = platform::TempDir::create("/nonexistent/solvane-test-directory");
    ASSERT_FALSE(dir.has_value());
    EXPECT_TRUE(
        dir.error().starts_with("No such file or directory (os error 2) at path "
                                "\"/nonexistent/solvane-test-directory/.tmp"))
        << dir.error();
}

}  // namespace
