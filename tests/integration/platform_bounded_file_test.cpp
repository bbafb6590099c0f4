// Files from outside read with a bound: whatever sits at the path, the read ends at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/bounded_file.h"
#include "platform/fd.h"
#include "platform/temp.h"

namespace {

// O_EXCL makes the open fail if the name is already taken, so two fixtures can't silently share a
// file. A failed ASSERT ends only this helper: the test is marked as failed, but its body runs on.
void write_file(const std::string& path, std::string_view text) {
    platform::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.valid()) << path;
    ASSERT_TRUE(platform::write_all(file.get(), text));
}

TEST(BoundedFile, OnlyRegularFilesUpToTheLimitAreRead) {
    auto scratch = platform::TempDir::create("/tmp");
    ASSERT_TRUE(scratch) << scratch.error();
    const std::string dir = scratch->path();
    write_file(dir + "/small", "dark\n");
    // 16 bytes is exactly the limit passed below and 17 is one past it, so the pair pins the limit
    // as inclusive.
    write_file(dir + "/exact", std::string(16, 'x'));
    write_file(dir + "/large", std::string(17, 'x'));
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero").c_str()), 0);
    // The target is relative and resolves against the link's own directory, so this link leads to
    // "small".
    ASSERT_EQ(::symlink("small", (dir + "/link").c_str()), 0);

    struct Case {
        std::string path;
        std::string result;  // the content, or "error: " and the text
    } cases[] = {
        {dir + "/small", "dark\n"},
        {dir + "/link", "dark\n"},
        {dir + "/exact", std::string(16, 'x')},
        {dir + "/large", "error: larger than 16 bytes"},
        {dir + "/fifo", "error: not a regular file"},  // nobody writes: a blocking open would hang
        {dir + "/zero", "error: not a regular file"},
        {dir, "error: not a regular file"},
        {dir + "/missing", "error: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto read = platform::read_bounded_file(c.path, 16);
        // Content and error are folded into one string, so a case that succeeds where an error is
        // due fails with both texts shown.
        EXPECT_EQ(read ? *read : "error: " + read.error(), c.result) << c.path;
    }
    // Files under /proc report a size of 0 and still have content, so a reader that trusted the
    // reported size would return nothing here.
    auto release = platform::read_bounded_file("/proc/sys/kernel/osrelease", 4096);
    ASSERT_TRUE(release) << release.error();
    EXPECT_FALSE(release->empty());
}

}  // namespace
