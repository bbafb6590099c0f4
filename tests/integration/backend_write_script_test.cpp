// backend::write_script: directories, the temporary file, the rename, failures, races.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "backend/update_script.h"
#include "tests/integration/backend_support.h"

namespace {

using backend::update_script_template;
using backend::write_script;
using backend_tests::directory_entries;
using backend_tests::exists;
using backend_tests::permission_bits;
using backend_tests::read_file;
using backend_tests::Scratch;
using backend_tests::write_file;

// Runs write_script against real directories under a Scratch and judges it by what is left on
// disk: contents, permission bits, error text and the full directory listing, which would show a
// forgotten temporary file. WorkingDirectory and Umask change state that belongs to the whole
// process and put it back in their destructors, so tests declare them after the Scratch and they
// are undone before it goes. Cases that need lost privileges or a resource limit run through a
// helper and hand back the outcome as a string. The last two tests race threads and then processes
// on one target.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::string& path) : saved_(std::filesystem::current_path()) {
        // The initializer has already stored the old directory by now. If this throws, the
        // destructor does not run, and there is nothing to restore.
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(saved_); }

  private:
    std::filesystem::path saved_;
};

class Umask {
  public:
    // umask() sets the new mask and returns the old one in a single call, so saving and changing
    // cannot be separated.
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

  private:
    mode_t saved_;
};

TEST(WriteScript, WritesTheTemplateByteForByteWithMode0600) {
    Scratch scratch;
    Umask umask(0);  // 0600 even when the mask would allow more
    std::string target = scratch / "update.sh";
    ASSERT_TRUE(write_script(target, update_script_template));
    EXPECT_EQ(read_file(target), update_script_template);
    // The comparison above would pass after an edit of the template, since both sides change
    // together. This pins the length, so a deliberate edit must update the number as well.
    EXPECT_EQ(read_file(target).size(), 1441u);
    EXPECT_EQ(permission_bits(target), 0600u);
    struct stat status;
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(directory_entries(scratch.path()), std::vector<std::string>{"update.sh"});
}

TEST(WriteScript, CreatesMissingDirectoriesOfARelativePath) {
    Scratch scratch;
    Umask umask(022);
    // Destroyed before scratch, so the process has left the directory by the time scratch's
    // destructor runs.
    WorkingDirectory cwd(scratch.path());
    ASSERT_TRUE(write_script("a/b/c/script.sh", "contents"));
    for (const char* dir : {"a", "a/b", "a/b/c"}) {
        EXPECT_TRUE(std::filesystem::is_directory(scratch / dir)) << dir;
        EXPECT_EQ(permission_bits(scratch / dir), 0755u) << dir;  // 0777 less the mask
    }
    EXPECT_EQ(read_file(scratch / "a/b/c/script.sh"), "contents");
    EXPECT_EQ(directory_entries(scratch / "a/b/c"), std::vector<std::string>{"script.sh"});
}

TEST(WriteScript, DirectoryModeFollowsTheUmask) {
    Scratch scratch;
    Umask umask(077);
    // Two levels are missing here, and the mask must apply to both: 0777 without 077 is 0700.
    ASSERT_TRUE(write_script(scratch / "x/y/script.sh", "contents"));
    EXPECT_EQ(permission_bits(scratch / "x"), 0700u);
    EXPECT_EQ(permission_bits(scratch / "x/y"), 0700u);
}

TEST(WriteScript, BareFileNameGoesIntoTheWorkingDirectory) {
    Scratch scratch;
    WorkingDirectory cwd(scratch.path());
    // Without a slash the directory part is empty, which must count as the working directory and
    // not as a directory that cannot be created.
    ASSERT_TRUE(write_script("script.sh", "bare"));
    EXPECT_EQ(read_file(scratch / "script.sh"), "bare");
    EXPECT_EQ(directory_entries(scratch.path()), std::vector<std::string>{"script.sh"});
    // Here the directory part is ".", which already exists and must be accepted.
    ASSERT_TRUE(write_script("./dot.sh", "dot"));
    EXPECT_EQ(read_file(scratch / "dot.sh"), "dot");
}

TEST(WriteScript, ReplacesAnExistingFileEvenAReadOnlyOne) {
    Scratch scratch;
    std::string target = scratch / "script.sh";
    // The old text is longer than the new, so writing over it without truncating would leave a
    // visible tail. Mode 0444 would stop an unprivileged open for writing, while a rename needs
    // write permission on the directory alone.
    write_file(target, "old contents that are longer than the new ones", 0444);
    struct stat before;
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    ASSERT_TRUE(write_script(target, "new"));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(permission_bits(target), 0600u);
    struct stat after;
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed over, not rewritten in place
    EXPECT_EQ(directory_entries(scratch.path()), std::vector<std::string>{"script.sh"});
}

TEST(WriteScript, ReplacesALinkItselfNotItsTarget) {
    Scratch scratch;
    write_file(scratch / "real.sh", "real", 0644);
    // Opening the link for writing would follow it and change real.sh. A rename acts on the name
    // link.sh, so the link disappears and the file behind it keeps its text.
    ASSERT_EQ(::symlink((scratch / "real.sh").c_str(), (scratch / "link.sh").c_str()), 0);
    ASSERT_TRUE(write_script(scratch / "link.sh", "new"));
    EXPECT_EQ(read_file(scratch / "real.sh"), "real");
    EXPECT_FALSE(std::filesystem::is_symlink(scratch / "link.sh"));
    EXPECT_EQ(read_file(scratch / "link.sh"), "new");
}

TEST(WriteScript, TargetThatIsADirectoryFailsAndLeavesNoTemporaryFile) {
    Scratch scratch;
    // The entry inside shows afterwards that the directory was left as it was.
    std::filesystem::create_directories(scratch / "target/inside");
    // The rename is the last step, so the temporary file already exists when it fails and has to
    // be removed on this path too.
    auto written = write_script(scratch / "target", "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Is a directory (os error 21)");  // the bare rename error
    EXPECT_EQ(directory_entries(scratch.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(directory_entries(scratch / "target"), std::vector<std::string>{"inside"});
}

TEST(WriteScript, DirectoryPartThatIsAFileFails) {
    Scratch scratch;
    write_file(scratch / "file", "keep", 0644);
    auto written = write_script(scratch / "file/sub/script.sh", "x");
    ASSERT_FALSE(written);
    // Two codes are accepted because the answer depends on which step meets the file: creating a
    // directory where it stands gives EEXIST (17), going beneath it gives ENOTDIR (20).
    EXPECT_TRUE(written.error().ends_with(" (os error 17)") ||
                written.error().ends_with(" (os error 20)"))
        << written.error();
    // A path is added to errors about the temporary file, and the attempt ends before there is
    // one.
    EXPECT_EQ(written.error().find(" at path "), std::string::npos) << written.error();
    EXPECT_EQ(read_file(scratch / "file"), "keep");
    EXPECT_EQ(directory_entries(scratch.path()), std::vector<std::string>{"file"});
}

// Root ignores permission bits, so this runs as an unprivileged user.
TEST(WriteScript, UnwritableDirectoryFailsWithThePermissionErrorAndTheTemporaryPath) {
    Scratch scratch;
    std::filesystem::create_directories(scratch / "locked");
    write_file(scratch / "locked/script.sh", "old", 0644);
    ::chmod((scratch / "locked").c_str(), 0555);
    // The callback returns "success" if the write unexpectedly works, so the regex check fails
    // with a readable message.
    std::string error = backend_tests::as_unprivileged([&] {
        auto written = write_script(scratch / "locked/script.sh", "new");
        return written ? std::string("success") : written.error();
    });
    // The temporary file sits beside the target, as rename() cannot cross file systems. The name
    // has a fixed prefix and six random characters, hence the pattern.
    std::regex expected("Permission denied \\(os error 13\\) at path \"" + scratch.path() +
                        "/locked/\\.update-script-[A-Za-z0-9]{6}\"");
    EXPECT_TRUE(std::regex_match(error, expected)) << error;
    EXPECT_EQ(read_file(scratch / "locked/script.sh"), "old");
    EXPECT_EQ(directory_entries(scratch / "locked"), std::vector<std::string>{"script.sh"});
    ::chmod((scratch / "locked").c_str(), 0755);
}

TEST(WriteScript, UnwritableWorkingDirectoryNamesTheAbsoluteTemporaryPath) {
    Scratch scratch;
    ::chmod(scratch.path().c_str(), 0555);
    std::string error = backend_tests::as_unprivileged([&] {
        // A separate marker keeps a failed chdir from being taken for an error of write_script.
        if (::chdir(scratch.path().c_str()) != 0) return std::string("chdir failed");
        auto written = write_script("script.sh", "new");
        return written ? std::string("success") : written.error();
    });
    // The bare name gets "." as its directory, and that is joined to the working directory without
    // being simplified, so the expected path contains "/./".
    std::regex expected("Permission denied \\(os error 13\\) at path \"" + scratch.path() +
                        "/\\./\\.update-script-[A-Za-z0-9]{6}\"");
    EXPECT_TRUE(std::regex_match(error, expected)) << error;
    EXPECT_TRUE(directory_entries(scratch.path()).empty());
    ::chmod(scratch.path().c_str(), 0755);
}

TEST(WriteScript, UncreatableDirectoryFailsWithoutPath) {
    Scratch scratch;
    ::chmod(scratch.path().c_str(), 0555);
    std::string error = backend_tests::as_unprivileged([&] {
        auto written = write_script(scratch / "new/script.sh", "new");
        return written ? std::string("success") : written.error();
    });
    // Creating the directory fails before a temporary file is attempted, so the message is the
    // plain system error, unlike the two tests above.
    EXPECT_EQ(error, "Permission denied (os error 13)");
    EXPECT_TRUE(directory_entries(scratch.path()).empty());
    ::chmod(scratch.path().c_str(), 0755);
}

TEST(WriteScript, WriteFailureNamesAndRemovesTheTemporaryFile) {
    // A tiny file size limit (in a child process) makes write() fail with EFBIG once SIGXFSZ is
    // ignored.
    Scratch scratch;
    write_file(scratch / "script.sh", "old", 0644);
    std::string error = backend_tests::in_child(
        [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            // Ten bytes against a template of 1441: the file can grow to the limit, and writing
            // past it fails. The hard limit is lowered too, which an unprivileged process cannot
            // undo, so this must not happen in the test process itself.
            rlimit limit{10, 10};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
            auto written = write_script(scratch / "script.sh", update_script_template);
            return written ? std::string("success") : written.error();
        },
        false);
    std::regex expected("File too large \\(os error 27\\) at path \"" + scratch.path() +
                        "/\\.update-script-[A-Za-z0-9]{6}\"");
    EXPECT_TRUE(std::regex_match(error, expected)) << error;
    // The failure comes before the rename, so the old script must survive whole.
    EXPECT_EQ(read_file(scratch / "script.sh"), "old");
    EXPECT_EQ(directory_entries(scratch.path()), std::vector<std::string>{"script.sh"});
}

// Two writers racing on one target leave one complete file and no temporary file; a reader
// never sees a partial one.
TEST(WriteScript, RacingWritersLeaveOneCompleteFile) {
    Scratch scratch;
    std::string target = scratch / "script.sh";
    // Letter and length both differ, so a mixture equals neither string. For example, 150000 b
    // followed by 50000 leftover a would count as torn.
    const std::string first(200000, 'a');
    const std::string second(150000, 'b');
    // The target must exist before the reader starts, or an early read could find no file and be
    // counted as torn.
    ASSERT_TRUE(write_script(target, first));

    std::atomic<bool> stop = false;
    std::atomic<int> failures = 0;
    std::atomic<int> torn_reads = 0;
    auto writer = [&](const std::string& contents) {
        for (int i = 0; i < 60; ++i)
            if (!write_script(target, contents)) ++failures;
    };
    std::thread reader([&] {
        while (!stop) {
            std::string seen = read_file(target);
            if (seen != first && seen != second) ++torn_reads;
        }
    });
    std::thread one(writer, first);
    std::thread two(writer, second);
    one.join();
    two.join();
    // Set after both writers have ended, so the reader covers the whole race. It is joined before
    // the locals it captures go out of scope.
    stop = true;
    reader.join();

    // Both writers must succeed every time, which also requires that their temporary names do not
    // collide.
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn_reads, 0);
    std::string final_contents = read_file(target);
    EXPECT_TRUE(final_contents == first || final_contents == second);
    EXPECT_EQ(directory_entries(scratch.path()), std::vector<std::string>{"script.sh"});
}

TEST(WriteScript, RacingProcessesLeaveOneCompleteFile) {
    Scratch scratch;
    std::string target = scratch / "script.sh";
    std::vector<pid_t> children;
    for (char fill : {'x', 'y', 'z'}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string contents(100000, fill);
            int bad = 0;
            // Adds one for each failed write. The sum is at most 40, so it fits the eight bits of
            // an exit status, and 0 means that all writes succeeded.
            for (int i = 0; i < 40; ++i) bad += !write_script(target, contents);
            ::_exit(bad);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string final_contents = read_file(target);
    // Must come before the next check, which reads the first character. That check then compares
    // the file with 100000 copies of it, so bytes from two writers would show.
    ASSERT_EQ(final_contents.size(), 100000u);
    EXPECT_EQ(final_contents, std::string(100000, final_contents[0]));
    EXPECT_EQ(directory_entries(scratch.path()), std::vector<std::string>{"script.sh"});
}

}  // namespace
