#pragma once
// SDL gives every new X11 window a position of its own (centred) and marks it as the user's
// choice, which window managers obey instead of placing the window themselves.
struct SDL_Window;

namespace gui {

// Takes the position out of the window's size hints so that the window manager places it. Call
// before the window is first shown. Wayland compositors always place windows themselves: there
// it does nothing.
void leave_placement_to_window_manager(SDL_Window* window);

}  // namespace gui
