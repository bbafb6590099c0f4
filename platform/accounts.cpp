#include "platform/accounts.h"

#include <pwd.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace platform {

namespace {

// Looks an account up with `lookup` (getpwuid_r or getpwnam_r and its key), growing the buffer as
// the database asks; the entry's name, or nothing.
template <class Lookup>
std::optional<std::string> looked_up_name(Lookup lookup) {
    std::vector<char> buffer(4096);
    passwd entry;
    passwd* found = nullptr;
    int error;
    while ((error = lookup(&entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (error == 0 && found && found->pw_name && found->pw_name[0] != '\0') return found->pw_name;
    return std::nullopt;
}

}  // namespace

std::string account_name(uid_t uid) {
    auto name = looked_up_name([uid](passwd* entry, char* buffer, size_t size, passwd** found) {
        return getpwuid_r(uid, entry, buffer, size, found);
    });
    return name ? *name : "uid " + std::to_string(uid);
}

bool account_exists(const std::string& name) {
    return looked_up_name([&name](passwd* entry, char* buffer, size_t size, passwd** found) {
               return getpwnam_r(name.c_str(), entry, buffer, size, found);
           })
        .has_value();
}

}  // namespace platform
