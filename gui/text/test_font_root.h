#pragma once
// For tests only: the environment variable naming a folder that stands for the file system's
// root where the window looks up its fixed font paths, so that a test draws with the fonts it laid
// out there whatever the machine has installed (the test points fontconfig at the same fonts
// through fontconfig's own FONTCONFIG_FILE). Unset, the paths are the system's.

namespace gui {

inline constexpr const char* test_font_root_variable = "SOLVANE_TEST_FONT_ROOT";

}  // namespace gui
