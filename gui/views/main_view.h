#pragma once
// What the main view shows that does not depend on drawing: the setup prompt by installation
// state, the theme menu's entries and the fixed texts of the Settings menu.
#include <string>
#include <string_view>

#include "gui/views/theme.h"

namespace gui {

inline constexpr std::string_view uninstall_entry_label = "Uninstall Solvane\u2026";
inline constexpr std::string_view no_installation_text =
    "No system-wide installation was found. This may be a development or portable copy.";
inline constexpr std::string_view theme_save_failure_prefix = "Cannot save theme: ";
inline constexpr std::string_view working_label = "Working\u2026";

struct SetupPrompt {
    std::string_view text;
    std::string_view install_label;  // authorizes the installation
    std::string_view close_label;    // closes the window
};

SetupPrompt setup_prompt(bool installed);

// Whether the system-wide application image is there: its status can be read, links followed.
bool application_installed();

// The Theme submenu's label for `palette`, marked "✓ " when it is the current theme.
std::string theme_entry_label(const ThemePalette& palette, std::string_view current_theme);

}  // namespace gui
