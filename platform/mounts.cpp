/*
 * Finds the mount a path lies on by asking statx for its mount id and then looking for the line of
 * /proc/self/mountinfo that starts with that id. A line is split at blanks first and its mount
 * point unescaped afterwards, since an escaped blank must not count as a separator. mount_option
 * can then search the super options such a line yields.
 */
#include "platform/mounts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <vector>

#include "platform/bounded_file.h"
#include "platform/os_error.h"
#include "platform/text.h"

namespace platform {
namespace {

// The parts of `text` between `separator`s, empty ones left out.
std::vector<std::string_view> parts_of(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // `start` may equal the size, where find gives npos and the empty tail is dropped; after the
    // last part it is size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Mountinfo writes a blank, tab, line feed or backslash in a path as "\" and three octal digits.
std::string unescaped(std::string_view field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        unsigned code = 0;
        // Three octal digits must follow the backslash: "\040" becomes a blank, while "\04" and
        // "\048" stay as written.
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::from_chars(field.data() + i + 1, field.data() + i + 4, code, 8).ptr ==
                field.data() + i + 4) {
            text += static_cast<char>(code);
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

}  // namespace

std::optional<MountedFileSystem> parse_mountinfo_line(std::string_view line, unsigned long& id) {
    // "36 35 98:0 /root /mount/point rw,noatime master:1 - ext3 /dev/root rw,errors=continue":
    // optional fields up to "-", then the type, the source and the super options.
    const std::vector<std::string_view> fields = parts_of(line, ' ');
    // Six fixed fields come first, so the search for "-" starts at index 6. In the example it
    // stops at 7, which puts the type "ext3" at 8 and the super options at 10.
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (separator + 2 >= fields.size()) return std::nullopt;
    const std::string_view number = fields[0];
    if (std::from_chars(number.data(), number.data() + number.size(), id).ptr !=
        number.data() + number.size())
        return std::nullopt;
    MountedFileSystem mounted{unescaped(fields[4]), std::string(fields[separator + 1]), ""};
    if (separator + 3 < fields.size()) mounted.super_options = std::string(fields[separator + 3]);
    return mounted;
}

std::optional<std::string> mount_option(std::string_view options, std::string_view name) {
    for (std::string_view option : parts_of(options, ',')) {
        if (option == name) return std::string();
        // The "=" must follow the name directly, so "user" does not match "user_id=1000". A bare
        // option such as "rw" gives an empty string, which differs from nothing.
        if (option.starts_with(name) && option.size() > name.size() && option[name.size()] == '=')
            return std::string(option.substr(name.size() + 1));
    }
    return std::nullopt;
}

Result<MountedFileSystem> file_system_of(const std::string& path) {
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &status) != 0)
        return fail(last_os_error());
    // statx can succeed without filling in stx_mnt_id; the returned mask tells whether it did.
    if ((status.stx_mask & STATX_MNT_ID) == 0)
        return fail("the kernel does not tell which file system " + path + " lies on");
    auto table = read_bounded_file("/proc/self/mountinfo", 4 << 20);
    if (!table) return fail(table.error());
    for (std::string_view line : split_lines(*table)) {
        unsigned long id = 0;
        auto mounted = parse_mountinfo_line(line, id);
        if (mounted && id == status.stx_mnt_id) return std::move(*mounted);
    }
    return fail("no mount " + std::to_string(status.stx_mnt_id) + " in /proc/self/mountinfo");
}

}  // namespace platform
