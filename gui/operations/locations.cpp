/*
 * Turns environment variables and the password database into the directories the operations use.
 * The lookups stack: the script file needs the data directory, which needs the home directory only
 * when its own variable is unusable, so a missing home reaches the caller as one unchanged error
 * text. Nothing is cached here, so each call reads the environment again.
 */
#include "gui/operations/locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace operations {
namespace {

// The home directory of the account running this program, or "" when it has none or the password
// database cannot be read. Reentrant, for the worker threads.
std::string account_home() {
    std::vector<char> buffer(4096);
    passwd entry;
    passwd* found = nullptr;
    int error;
    // getpwuid_r returns its error number instead of setting errno; ERANGE means the entry's
    // strings did not fit, so the buffer doubles (4096, 8192, ...) and the call repeats.
    while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // An account without an entry gives error 0 and a null `found`. pw_dir points into `buffer`,
    // so it is copied into the result before the buffer goes.
    return error == 0 && found && found->pw_dir ? found->pw_dir : "";
}

}  // namespace

platform::Result<std::string> executable_directory() { return platform::executable_directory(); }

platform::Result<std::string> application_root() { return platform::installation_root(); }

platform::Result<std::string> home_directory() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home);
    std::string account = account_home();
    if (account.starts_with('/')) return account;
    return platform::fail(
        "Cannot find your home directory: HOME is not an absolute path and your account has no "
        "absolute home directory");
}

platform::Result<std::string> xdg_path(const char* variable, std::string_view fallback) {
    const char* value = std::getenv(variable);
    // An empty or relative value counts as unset.
    if (value && value[0] == '/') return std::string(value);
    auto home = home_directory();
    if (!home) return platform::fail(home.error());
    return platform::join_path(*home, fallback);
}

platform::Result<std::string> data_directory() { return xdg_path("XDG_DATA_HOME", ".local/share"); }

platform::Result<std::string> update_script_file() {
    auto data = data_directory();
    if (!data) return platform::fail(data.error());
    // generate() joins the same two constants for its rename target, so both must keep naming one
    // file.
    return platform::join_path(platform::join_path(*data, update_script_folder),
                               update_script_name);
}

std::string system_temp_directory() {
    const char* directory = std::getenv("TMPDIR");
    return directory && directory[0] != '\0' ? directory : "/tmp";
}

}  // namespace operations
