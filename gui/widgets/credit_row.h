#pragma once
#include <string_view>

namespace gui {

inline constexpr std::string_view release_version = SOLVANE_VERSION;
inline constexpr std::string_view license_badge_label = "License & Notices";

// What the badge of the credit row shows in the message dialog.
extern const std::string_view license_notice_text;

}  // namespace gui
