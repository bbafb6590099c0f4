#pragma once
// The one persistent setting: the theme id in "Merrow/Solvane.conf" under the user's
// configuration directory.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace gui {

// The configuration directory joined with "Merrow/Solvane.conf", or why there is none.
platform::Result<std::string> theme_config_path();

// The theme id of the first line "theme=<id>" whose id is one of the five themes; the default
// theme when there is none or the file cannot be read as UTF-8 text.
std::string read_theme_config(const std::string& path);

// The theme id a configuration text selects.
std::string_view theme_from_config_text(std::string_view text);

// Writes "[appearance]\ntheme=<id>\n" to theme_config_path(), creating its directory first.
// Without a configuration directory it fails with theme_config_path()'s text. Anything but a
// regular file there (a FIFO, a device) is left as it is and the save fails; it never blocks.
platform::Status save_theme(std::string_view id);

}  // namespace gui
