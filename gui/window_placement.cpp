// Kept apart from the runner: Xlib's macros clash with ordinary names.
#include "gui/window_placement.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gui {

void leave_placement_to_window_manager(SDL_Window* window) {
    SDL_SysWMinfo info;
    // Must precede the query: SDL checks the version the caller filled in.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    if (XGetWMNormalHints(info.info.x11.display, info.info.x11.window, hints, &supplied)) {
        // Clears both position flags, the user's and the program's, and keeps the other hints that
        // were read.
        hints->flags &= ~(USPosition | PPosition);
        XSetWMNormalHints(info.info.x11.display, info.info.x11.window, hints);
    }
    // The hints were allocated by Xlib, so they are released here whether or not the read
    // succeeded.
    XFree(hints);
}

}  // namespace gui
