#pragma once
// Where the graphical program finds its files: beside its executable, in the XDG directories and
// at a few fixed system paths.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace operations {

inline constexpr std::string_view installed_image_path = "/usr/local/bin/solvane.AppImage";
inline constexpr std::string_view installed_launcher_path = "/usr/share/applications/solvane.desktop";
inline constexpr std::string_view installed_icon_path = "/usr/share/icons/hicolor/scalable/apps/solvane.svg";

// Parent of the running executable (links resolved by the kernel).
platform::Result<std::string> executable_directory();

// executable_directory() joined with "../..", not normalised.
platform::Result<std::string> application_root();

// $variable when it is an absolute path, else $HOME joined with `fallback`.
std::string xdg_path(const char* variable, std::string_view fallback);

// The user's data directory joined with "solvane/update-script-output.sh".
std::string update_script_file();

}  // namespace operations
