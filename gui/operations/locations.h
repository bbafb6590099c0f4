#pragma once
// Where the graphical program finds its files: beside its executable, in the XDG directories and
// at a few fixed system paths.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace operations {

inline constexpr std::string_view installed_image_path = "/usr/local/bin/solvane.AppImage";
inline constexpr std::string_view installed_launcher_path =
    "/usr/share/applications/solvane.desktop";
inline constexpr std::string_view installed_icon_path =
    "/usr/share/icons/hicolor/scalable/apps/solvane.svg";
// sudo's askpass for the installed window, owned by root: the image unpacks as the user, and an
// askpass in its tree is a file the user's other programs could swap.
inline constexpr std::string_view installed_askpass_path =
    "/usr/local/libexec/solvane/solvane-askpass";

// Parent of the running executable (links resolved by the kernel).
platform::Result<std::string> executable_directory();

// executable_directory() joined with "../..", not normalised.
platform::Result<std::string> application_root();

// The user's home directory: $HOME when it is an absolute path, else the home directory that the
// password database gives the user's account, when that is absolute. A relative directory would
// name different places for this program and for the children it starts in other working
// directories, so it is never used: without an absolute one the error text says so.
platform::Result<std::string> home_directory();

// $variable when it is an absolute path, else home_directory() joined with `fallback`.
platform::Result<std::string> xdg_path(const char* variable, std::string_view fallback);

// The user's data directory: xdg_path("XDG_DATA_HOME", ".local/share").
platform::Result<std::string> data_directory();

// The update script's folder inside the data directory, and its file name there.
inline constexpr std::string_view update_script_folder = "solvane";
inline constexpr std::string_view update_script_name = "update-script-output.sh";

// $TMPDIR when set and not empty, otherwise /tmp.
std::string system_temp_directory();

// The user's data directory joined with "solvane/update-script-output.sh".
platform::Result<std::string> update_script_file();

}  // namespace operations
