#include "backend/update_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "backend/detection.h"
#include "platform/display_text.h"
#include "platform/fd.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/temp.h"

namespace backend {

// Exactly 1441 bytes, 63 lines, each ending in a line feed.
const std::string_view update_script_template = R"TEMPLATE(#!/bin/bash

set -e

# Use system locations only. The GUI supplies a sudo password through stdin;
# this script never stores it or accepts it as an argument.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH

echo "Starting system update..."
echo

privileged_commands="set -e
"
needs_privilege=false

if command -v pacman >/dev/null 2>&1; then
    needs_privilege=true
    privileged_commands+='echo "Updating pacman packages..."
pacman -Syu --noconfirm
'
fi

if command -v apt >/dev/null 2>&1; then
    needs_privilege=true
    privileged_commands+='echo "Updating apt packages..."
apt update
apt upgrade -y
'
fi

if command -v dnf >/dev/null 2>&1; then
    needs_privilege=true
    privileged_commands+='echo "Updating dnf packages..."
dnf upgrade -y
'
fi

if command -v snap >/dev/null 2>&1; then
    needs_privilege=true
    privileged_commands+='echo "Updating Snap packages..."
snap refresh
'
fi

if [[ "${1:-}" == "--privileged-only" ]]; then
    # Used only after sudo has authorized this shell.
    "$BASH" -c "$privileged_commands"
    exit
fi

if "$needs_privilege" && [[ "${1:-}" != "--user-only" ]]; then
    sudo_path=$(command -v sudo)
    bash_path=$(command -v bash)
    "$sudo_path" -k -S -p "" -- "$bash_path" -c "$privileged_commands"
fi

if flatpak_path=$(command -v flatpak 2>/dev/null); then
    echo "Updating Flatpak packages..."
    "$flatpak_path" update -y
fi

echo "Update complete."
)TEMPLATE";

namespace {

// The working directory, for making the temporary file's directory absolute.
platform::Result<std::string> working_directory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) return platform::fail(platform::last_os_error());
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

platform::Status write_script(const std::string& path, std::string_view contents) {
    // Step 1: the directory part, created with every missing ancestor; a bare name means ".".
    auto parent = platform::parent_path(path);
    bool bare_name = !parent || parent->empty();
    std::string directory = bare_name ? std::string(".") : std::move(*parent);
    if (!bare_name) {
        if (auto made = platform::create_directories(directory, 0777); !made) return made;
    }

    // Step 2: an exclusive ".update-script-XXXXXX" beside the target, in the absolute directory.
    if (!directory.starts_with('/')) {
        auto cwd = working_directory();
        if (!cwd) return platform::fail(cwd.error());
        directory = platform::join_path(*cwd, directory);
    }
    auto temp = platform::create_temp_file(directory, ".update-script-");
    if (!temp) return platform::fail(temp.error());

    auto discard = [&](std::string error) -> platform::Status {
        ::unlink(temp->path.c_str());
        return platform::fail(std::move(error));
    };

    // Step 3: permission bits 0600, explicitly.
    if (::fchmod(temp->fd.get(), 0600) != 0) return discard(platform::last_os_error());

    // Step 4: the contents; a failure names the temporary file.
    if (auto written = platform::write_all(temp->fd.get(), contents); !written)
        return discard(written.error() + " at path \"" + platform::displayed_path(temp->path) +
                       "\"");

    // Step 5: data and metadata to storage.
    if (::fsync(temp->fd.get()) != 0) return discard(platform::last_os_error());

    // Step 6: one rename over the target; a failure is the bare system error.
    if (::rename(temp->path.c_str(), path.c_str()) != 0) return discard(platform::last_os_error());

    // Step 7: close.
    temp->fd.reset();
    return {};
}

platform::Result<std::string> current_update_script() {
    if (detect_package_managers().empty())
        return platform::fail("no supported package managers were detected");
    return std::string(update_script_template);
}

}  // namespace backend
