#pragma once
// Which mounted file system a path lies on, as the kernel reports it in /proc/self/mountinfo.
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

struct MountedFileSystem {
    std::string mount_point;
    std::string type;           // "ext4", "fuse.bindfs", ...
    std::string super_options;  // "rw,user_id=1000,group_id=1000", ...
};

// The file system `path` (followed through links) lies on; fails where the path cannot be read,
// and where the kernel does not tell a file's mount (before Linux 5.8).
Result<MountedFileSystem> file_system_of(const std::string& path);

// One line of /proc/PID/mountinfo, or nothing when it is not one; its mount id in `id`.
std::optional<MountedFileSystem> parse_mountinfo_line(std::string_view line, unsigned long& id);

// The value of `name` among comma-separated `options` ("user_id" in "rw,user_id=1000"), or
// nothing.
std::optional<std::string> mount_option(std::string_view options, std::string_view name);

}  // namespace platform
