#pragma once
// Small layout helpers shared by the main view and the dialogs.
#include <string_view>

namespace gui {

// Moves the cursor down by `height` on top of the usual item spacing.
void add_space(float height);

// `text` in the heading style.
void heading(std::string_view text);

// `text` wrapped at `width` from the cursor.
void wrapped_label(std::string_view text, float width);

// An ordinary button: its label with the style's padding, at least one interaction high.
bool ordinary_button(const char* label);

// `text` wrapped at `width` from the cursor, each line centred in that width.
void centred_wrapped_label(std::string_view text, float width);

}  // namespace gui
