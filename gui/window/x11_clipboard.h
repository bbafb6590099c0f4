#pragma once
// Reading the X clipboard without SDL: SDL reads it through Xlib, whose buffers keep copies of the
// text after they are freed, and password managers paste passwords.
#include "platform/wiping_text.h"

namespace gui {

// Reads the CLIPBOARD selection of $DISPLAY as UTF-8 into `text` over a connection of its own;
// every buffer that held the text is overwritten before it is freed, and the X server keeps no
// copy. Returns false, with `text` untouched, when SDL must answer instead: there is no X display,
// or the selection belongs to `own_window` (the window's own copy, which only its own event loop
// can hand over) or to no one. A selection of another program that gives no UTF-8 text within a
// second leaves `text` empty.
bool read_x11_clipboard(unsigned long own_window, platform::WipingText& text);

}  // namespace gui
