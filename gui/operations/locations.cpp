#include "gui/operations/locations.h"

#include <cstdlib>

#include "platform/paths.h"

namespace operations {

platform::Result<std::string> executable_directory() {
    auto executable = platform::current_executable();
    if (!executable) return platform::fail(executable.error());
    auto parent = platform::parent_path(*executable);
    if (!parent) return platform::fail("Cannot locate executable directory");
    return *parent;
}

platform::Result<std::string> application_root() {
    auto directory = executable_directory();
    if (!directory) return platform::fail(directory.error());
    return platform::join_path(*directory, "../..");
}

std::string xdg_path(const char* variable, std::string_view fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    return platform::join_path(home ? home : "", fallback);
}

std::string update_script_file() {
    return platform::join_path(xdg_path("XDG_DATA_HOME", ".local/share"), "solvane/update-script-output.sh");
}

}  // namespace operations
