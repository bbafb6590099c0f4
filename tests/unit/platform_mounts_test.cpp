// Lines of /proc/self/mountinfo as the kernel writes them, and the options of a mount.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/mounts.h"

namespace {

// A line is accepted when a lone dash separates the mount's own fields from the file system's and
// a type follows it. Missing super options are no error: the tmpfs line that ends after its source
// gives an empty string.
TEST(PlatformMountinfo, LinesGiveTheMountPointTypeAndSuperOptions) {
    struct Row {
        const char* line;
        // Empty for a line the parser must refuse. The loop then stops at that check, so the row's
        // other strings are never compared.
        std::optional<unsigned long> id;
        const char* mount_point;
        const char* type;
        const char* super_options;
    };
    // The first element names Row so that the type of the braced list can be deduced; the later
    // ones may then be plain braces.
    for (const Row& row : {
             Row{"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue",
                 36, "/mnt2", "ext3", "rw,errors=continue"},
             // No optional fields, several of them, and a FUSE mount a user made.
             {"21 27 0:20 / /proc rw,relatime - proc proc rw", 21, "/proc", "proc", "rw"},
             {"40 1 0:33 / /usr/local/sbin rw shared:5 master:2 propagate_from:2 - "
              "fuse.bindfs /home/u/bin rw,user_id=1000,group_id=1000,allow_other",
              40, "/usr/local/sbin", "fuse.bindfs", "rw,user_id=1000,group_id=1000,allow_other"},
             // Blanks and backslashes in a path come as octal escapes.
             {"50 1 0:40 / /media/my\\040disk\\134x rw - vfat /dev/sdb1 rw", 50,
              "/media/my disk\\x", "vfat", "rw"},
             {"51 1 0:41 / /a rw - tmpfs tmpfs", 51, "/a", "tmpfs", ""},
             // Not a mountinfo line.
             {"", std::nullopt, "", "", ""},
             {"x 1 0:41 / /a rw - tmpfs tmpfs rw", std::nullopt, "", "", ""},
             {"52 1 0:41 / /a rw tmpfs tmpfs rw", std::nullopt, "", "", ""},
             {"53 1 0:41 / /a rw -", std::nullopt, "", "", ""},
         }) {
        unsigned long id = 0;
        auto mounted = platform::parse_mountinfo_line(row.line, id);
        // A mismatch ends the test here, because the checks below dereference both optionals.
        ASSERT_EQ(mounted.has_value(), row.id.has_value()) << row.line;
        if (!mounted) continue;
        EXPECT_EQ(id, *row.id) << row.line;
        EXPECT_EQ(mounted->mount_point, row.mount_point) << row.line;
        EXPECT_EQ(mounted->type, row.type) << row.line;
        EXPECT_EQ(mounted->super_options, row.super_options) << row.line;
    }
}

// "user" is not found although "user_id" and "users" both begin with it. An option without a value
// gives an empty string, while an absent one gives nullopt, so callers can tell the two apart.
TEST(PlatformMountinfo, OptionsAreFoundByWholeName) {
    const std::string options = "rw,user_id=1000,group_id=0,allow_other,users";
    EXPECT_EQ(platform::mount_option(options, "user_id"), "1000");
    EXPECT_EQ(platform::mount_option(options, "group_id"), "0");
    EXPECT_EQ(platform::mount_option(options, "allow_other"), "");
    EXPECT_EQ(platform::mount_option(options, "user"), std::nullopt);
    EXPECT_EQ(platform::mount_option(options, "users"), "");
    EXPECT_EQ(platform::mount_option("", "rw"), std::nullopt);
}

// Runs against the real mounts of the machine, so the type is only required to be non-empty.
TEST(PlatformMountinfo, TheRootFolderLiesOnTheRootMount) {
    auto mounted = platform::file_system_of("/");
    ASSERT_TRUE(mounted) << mounted.error();
    EXPECT_EQ(mounted->mount_point, "/");
    EXPECT_FALSE(mounted->type.empty());
    EXPECT_FALSE(platform::file_system_of("/no/such/path"));
}

}  // namespace
