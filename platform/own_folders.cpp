#include "platform/own_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/accounts.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace platform {
namespace {

enum class Owner { Anyone, User };

// Makes `folder` when it is missing, then checks it: a directory, reached through no symbolic link
// of another user than the user or root, and owned by the user when `owner` asks for it.
Status use_folder(const std::string& folder, Owner owner) {
    struct stat link;
    if (::lstat(folder.c_str(), &link) != 0) {
        if (errno != ENOENT) return fail(last_os_error());
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return fail(last_os_error());
        if (::lstat(folder.c_str(), &link) != 0) return fail(last_os_error());
    }
    const uid_t user = ::getuid();
    if (S_ISLNK(link.st_mode) && link.st_uid != user && link.st_uid != 0)
        return fail("The folder \"" + folder +
                    "\" is a symbolic link that belongs to another user (" +
                    account_name(link.st_uid) +
                    "), who could point it at any folder; only folders of your own are used.");
    struct stat target;
    if (::stat(folder.c_str(), &target) != 0) return fail(last_os_error());
    if (!S_ISDIR(target.st_mode)) return fail(os_error_text(EEXIST));
    if (owner == Owner::User && target.st_uid != user)
        return fail("The folder \"" + folder + "\" belongs to another user (" +
                    account_name(target.st_uid) + "); only folders of your own are used.");
    return {};
}

// The names between the slashes of `path`, in order.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> names;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        if (slash != 0) names.push_back(path.substr(0, slash));
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return names;
}

}  // namespace

Status create_own_folders(const std::string& top, std::string_view below) {
    // Folders above `top` may belong to others (/, /home), but a symbolic link among them must
    // not: its owner could point it elsewhere at any time.
    std::string folder = top.starts_with('/') ? "/" : "";
    const auto above = components(top);
    for (size_t i = 0; i < above.size(); ++i) {
        folder = join_path(folder, above[i]);
        const Owner owner = i + 1 == above.size() ? Owner::User : Owner::Anyone;
        if (auto used = use_folder(folder, owner); !used) return used;
    }
    if (above.empty())
        if (auto used = use_folder(folder.empty() ? "." : folder, Owner::User); !used) return used;
    for (std::string_view name : components(below)) {
        folder = join_path(folder, name);
        if (auto used = use_folder(folder, Owner::User); !used) return used;
    }
    return {};
}

}  // namespace platform
