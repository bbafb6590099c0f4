#pragma once
// What the window needs from X11 itself, which SDL leaves out. On Wayland both do nothing: the
// compositor places windows and scales them.
struct SDL_Window;

namespace gui {

// SDL gives every new X11 window a position of its own (centred) and marks it as the user's
// choice, which window managers obey. This takes the position out of the window's size hints so
// that the window manager places it. Call before the window is first shown.
void leave_placement_to_window_manager(SDL_Window* window);

// The desktop's scale for an X11 window, as GTK desktops set it: GDK_SCALE when it is set,
// otherwise the Xft.dpi resource over 96; 1 when neither says more, and on Wayland.
float x11_desktop_scale(SDL_Window* window);

// The X11 window behind `window`; 0 on Wayland.
unsigned long x11_window_id(SDL_Window* window);

// GDK_SCALE when it is set to a whole number of at least 1, otherwise 1: the scale the window will
// most likely have, known before there is a window.
float likely_desktop_scale();

}  // namespace gui
