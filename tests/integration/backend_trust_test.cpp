// The trust test over real files, directories, devices and links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "backend/trust.h"
#include "tests/integration/backend_support.h"

namespace {

using backend::is_trusted_executable;
using backend_tests::Scratch;
using backend_tests::write_file;

// Differs from root's 0 and from unprivileged_id, so a file given to this id belongs to neither of
// the users the tests run as in CI or in a dropped child.
constexpr uid_t other_owner = 12345;

// <scratch>/<directory>/<name> with the given modes; returns the file's path.
std::string make_file(const Scratch& scratch, const std::string& directory, mode_t directory_mode,
                      const std::string& name, mode_t file_mode) {
    std::string dir = scratch / directory;
    std::string path = dir + "/" + name;
    // write_file creates the directory and sets the file's mode with chmod, so the umask cannot
    // alter the mode under test.
    write_file(path, "#!/bin/sh\nexit 0\n", file_mode);
    // The directory's mode comes last: with 0500 in place, an ordinary user could no longer create
    // the file inside. Only this directory is changed, not a subdirectory that a name such as
    // "sub/x" brings in.
    EXPECT_EQ(::chmod(dir.c_str(), directory_mode), 0);
    return path;
}

// One row of the table: make builds the fixture in an empty scratch directory and returns the path
// to judge, and trusted is the expected answer. needs_root marks rows whose setup calls chown or
// mknod, which an ordinary user may not do.
struct Case {
    const char* what;
    std::function<std::string(const Scratch&)> make;
    bool trusted;
    bool needs_root = false;
};

// Together the rows pin the rule: a regular file with at least one execute bit, no group or other
// write bit on it or on the directory holding the given path, and the same owner for both. Most
// rejected rows break one condition and keep the rest valid, so a failure points at that
// condition. The embedded NUL row passes its length, 13 + 1 + 4 = 18, because a plain C string
// would end at the NUL and become the accepted /usr/bin/bash.
const Case cases[] = {
    {"0755 file in a 0755 directory", [](auto& s) { return make_file(s, "d", 0755, "tool", 0755); },
     true},
    {"0700 file", [](auto& s) { return make_file(s, "d", 0755, "tool", 0700); }, true},
    {"0100 file: one execute bit is enough",
     [](auto& s) { return make_file(s, "d", 0755, "tool", 0100); }, true},
    {"0001 file", [](auto& s) { return make_file(s, "d", 0755, "tool", 0001); }, true},
    {"0555 file in a 0500 directory", [](auto& s) { return make_file(s, "d", 0500, "tool", 0555); },
     true},
    {"group-writable file", [](auto& s) { return make_file(s, "d", 0755, "tool", 0775); }, false},
    {"other-writable file", [](auto& s) { return make_file(s, "d", 0755, "tool", 0757); }, false},
    {"group-writable directory", [](auto& s) { return make_file(s, "d", 0775, "tool", 0755); },
     false},
    {"other-writable directory", [](auto& s) { return make_file(s, "d", 0757, "tool", 0755); },
     false},
    {"sticky world-writable directory",
     [](auto& s) { return make_file(s, "d", 01777, "tool", 0755); }, false},
    {"no execute bit", [](auto& s) { return make_file(s, "d", 0755, "tool", 0644); }, false},
    {"setuid bits do not count as execute",
     [](auto& s) { return make_file(s, "d", 0755, "tool", 06644); }, false},
    {"directory",
     [](auto& s) {
         // Creating sub/x is a way to get the directory d/sub. Its 0755 mode includes execute
         // bits, so only its type can rule it out.
         make_file(s, "d", 0755, "sub/x", 0755);
         ::chmod((s / "d/sub").c_str(), 0755);
         return s / "d/sub";
     },
     false},
    {"fifo with execute bits",
     [](auto& s) {
         // The file x is not judged; it is written so that d exists with a good mode.
         make_file(s, "d", 0755, "x", 0755);
         std::string path = s / "d/fifo";
         // mkfifo applies the umask to its mode, so the chmod after it makes sure the execute bits
         // are there.
         EXPECT_EQ(::mkfifo(path.c_str(), 0755), 0);
         ::chmod(path.c_str(), 0755);
         return path;
     },
     false},
    {"character device with execute bits",
     [](auto& s) {
         make_file(s, "d", 0755, "x", 0755);
         std::string path = s / "d/null";
         // Device 1, 3 is the null device on Linux. Unlike the /dev/null row, this node has
         // execute bits and a good directory, which leaves its type as the reason for refusal.
         EXPECT_EQ(::mknod(path.c_str(), S_IFCHR | 0755, makedev(1, 3)), 0);
         return path;
     },
     false, true},
    {"/dev/null", [](auto&) { return std::string("/dev/null"); }, false},
    {"file owned by another user",
     [](auto& s) {
         std::string path = make_file(s, "d", 0755, "tool", 0755);
         // A group of -1 leaves the group unchanged, so the owner is the one thing that differs
         // between file and directory.
         EXPECT_EQ(::chown(path.c_str(), other_owner, static_cast<gid_t>(-1)), 0);
         return path;
     },
     false, true},
    {"directory owned by another user",
     [](auto& s) {
         std::string path = make_file(s, "d", 0755, "tool", 0755);
         // The mirror image of the row above: the file keeps its owner and the directory changes
         // hands.
         EXPECT_EQ(::chown((s / "d").c_str(), other_owner, static_cast<gid_t>(-1)), 0);
         return path;
     },
     false, true},
    {"file and directory owned by the same other user",
     [](auto& s) {
         std::string path = make_file(s, "d", 0755, "tool", 0755);
         // Both now belong to 12345, who is not the caller, and the answer is still true.
         // Ownership is compared between file and directory, not with the running user.
         EXPECT_EQ(::chown(path.c_str(), other_owner, static_cast<gid_t>(-1)), 0);
         EXPECT_EQ(::chown((s / "d").c_str(), other_owner, static_cast<gid_t>(-1)), 0);
         return path;
     },
     true, true},
    {"missing file", [](auto& s) { return s / "missing"; }, false},
    {"dangling link",
     [](auto& s) {
         // Provides a good d, so the missing target is what makes the answer false.
         make_file(s, "d", 0755, "x", 0755);
         EXPECT_EQ(::symlink((s / "nowhere").c_str(), (s / "d/link").c_str()), 0);
         return s / "d/link";
     },
     false},
    {"link in a good directory to a good file elsewhere",
     [](auto& s) {
         // The target lives in t and the link in d, so the rows from here on can spoil either side
         // separately.
         std::string target = make_file(s, "t", 0755, "real", 0755);
         make_file(s, "d", 0755, "x", 0755);
         EXPECT_EQ(::symlink(target.c_str(), (s / "d/link").c_str()), 0);
         return s / "d/link";
     },
     true},
    {"link judged by its own directory, not the target's",
     [](auto& s) {
         // t is writable by everyone, which would be refused for a path inside it. The link's path
         // is in d, so d is the directory that counts.
         std::string target = make_file(s, "t", 0777, "real", 0755);
         make_file(s, "d", 0755, "x", 0755);
         EXPECT_EQ(::symlink(target.c_str(), (s / "d/link").c_str()), 0);
         return s / "d/link";
     },
     true},
    {"link in a group-writable directory to a good file",
     [](auto& s) {
         std::string target = make_file(s, "t", 0755, "real", 0755);
         // Here the spoiled directory is the link's own: anyone in the group could replace the
         // link, however good the target is.
         make_file(s, "d", 0775, "x", 0755);
         EXPECT_EQ(::symlink(target.c_str(), (s / "d/link").c_str()), 0);
         return s / "d/link";
     },
     false},
    {"link judged by its target's mode",
     [](auto& s) {
         // The 0775 target is group-writable, and following the link must bring that mode into the
         // decision.
         std::string target = make_file(s, "t", 0755, "real", 0775);
         make_file(s, "d", 0755, "x", 0755);
         EXPECT_EQ(::symlink(target.c_str(), (s / "d/link").c_str()), 0);
         return s / "d/link";
     },
     false},
    {"link judged by its target's owner (root-owned bash from our directory)",
     [](auto& s) {
         make_file(s, "d", 0755, "x", 0755);
         // The row needs a directory whose owner is not root. An ordinary user's d already
         // qualifies, but root's would match the owner of bash and be accepted, so it is given
         // away first.
         if (::geteuid() == 0) {
             EXPECT_EQ(::chown((s / "d").c_str(), other_owner, static_cast<gid_t>(-1)), 0);
         }
         EXPECT_EQ(::symlink("/usr/bin/bash", (s / "d/bash").c_str()), 0);
         return s / "d/bash";
     },
     false},
    {"root-owned /usr/bin/bash", [](auto&) { return std::string("/usr/bin/bash"); }, true},
    {"relative path without a directory part", [](auto&) { return std::string("bash"); }, false},
    {"empty path", [](auto&) { return std::string(); }, false},
    {"root directory", [](auto&) { return std::string("/"); }, false},
    {"embedded NUL", [](auto&) { return std::string("/usr/bin/bash\0junk", 18); }, false},
};

TEST(IsTrustedExecutable, Table) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The loop moves on instead of using GTEST_SKIP, which would return from the test and drop
        // the remaining rows. In CI the row counts as a failure, and the others still run.
        if (c.needs_root && !backend_tests::have_root()) {
            if (backend_tests::in_ci()) ADD_FAILURE() << "needs root";
            continue;
        }
        // A fresh directory for each row, since the rows reuse the names d and t with different
        // modes.
        Scratch scratch;
        std::string path = c.make(scratch);
        EXPECT_EQ(is_trusted_executable(path), c.trusted) << path;
        // Let the scratch directory be removed whatever the case left read-only.
        ::chmod((scratch / "d").c_str(), 0755);
        ::chmod((scratch / "t").c_str(), 0755);
    }
}

// Root reads any status; an unprivileged caller that cannot reach the file gets false.
TEST(IsTrustedExecutable, FileBehindAnUnsearchableDirectoryIsNotTrusted) {
    Scratch scratch;
    std::string path = make_file(scratch, "d", 0755, "tool", 0755);
    // The child drops from root to unprivileged_id, so directory and file are handed to that id to
    // make it their owner. Without root the child keeps the caller's id, which owns them already.
    if (backend_tests::have_root()) {
        ASSERT_EQ(::chown((scratch / "d").c_str(), backend_tests::unprivileged_id,
                          backend_tests::unprivileged_id),
                  0);
        ASSERT_EQ(
            ::chown(path.c_str(), backend_tests::unprivileged_id, backend_tests::unprivileged_id),
            0);
    }
    // This first answer is the control: it shows the child can reach and accept the file, so the
    // later "no" comes from the mode change alone. The answer travels back as text through a pipe,
    // and a failed drop gives "cannot drop privileges", which matches neither expected word.
    EXPECT_EQ(
        backend_tests::as_unprivileged([&] { return is_trusted_executable(path) ? "yes" : "no"; }),
        "yes");
    // The directory keeps its owner but loses its search bits: the file's status is out of reach.
    ASSERT_EQ(::chmod((scratch / "d").c_str(), 0600), 0);
    EXPECT_EQ(
        backend_tests::as_unprivileged([&] { return is_trusted_executable(path) ? "yes" : "no"; }),
        "no");
    ::chmod((scratch / "d").c_str(), 0755);
}

TEST(TrustedSystemProgram, FindsBashUnderItsCanonicalPath) {
    auto bash = backend::trusted_system_program("bash");
    ASSERT_TRUE(bash.has_value());
    // The expected path is resolved at run time because /usr/bin/bash may itself pass through
    // links on some systems.
    auto canonical = platform::canonical_path("/usr/bin/bash");
    ASSERT_TRUE(canonical.has_value());
    EXPECT_EQ(*bash, *canonical);
}

TEST(TrustedSystemProgram, ReturnsTheLinkTarget) {
    // /usr/bin/sh is a link on Debian (to dash); the answer is the target.
    auto sh = backend::trusted_system_program("sh");
    ASSERT_TRUE(sh.has_value());
    EXPECT_EQ(*sh, platform::canonical_path("/usr/bin/sh").value());
}

TEST(TrustedSystemProgram, FindsSbinPrograms) {
    if (!backend_tests::exists("/usr/sbin/runuser")) GTEST_SKIP() << "no /usr/sbin/runuser";
    // Shows that the lookup covers /usr/sbin too, without help from the caller's PATH.
    EXPECT_EQ(backend::trusted_system_program("runuser"),
              std::optional<std::string>("/usr/sbin/runuser"));
}

TEST(TrustedSystemProgram, MissingProgramGivesNothing) {
    // A name that is not found gives an empty optional, so callers can test for absence.
    EXPECT_EQ(backend::trusted_system_program("solvane-no-such-program"), std::nullopt);
    EXPECT_EQ(backend::trusted_system_program(""), std::nullopt);  // "/usr/bin/" is a directory
}

}  // namespace
