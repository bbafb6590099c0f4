#pragma once
// The busy indicator: an arc that turns with time, in the text colour.
namespace gui {

// Takes a square of `size` at the cursor. The window must be redrawn while it shows.
void spinner(float size);

}  // namespace gui
