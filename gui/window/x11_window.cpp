// Kept apart from the runner: Xlib's macros clash with ordinary names.
#include "gui/window/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gui/window/lost_display.h"
#include "platform/text.h"

namespace gui {
namespace {

// Null when SDL gives no window information or the window is not an X11 one; `x11_window` is then
// left as the caller set it.
Display* x11_display(SDL_Window* window, ::Window* x11_window = nullptr) {
    SDL_SysWMinfo info;
    // SDL reads this version to learn which layout of the struct the caller was built with, so it
    // must be filled in before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    if (x11_window) *x11_window = info.info.x11.window;
    return info.info.x11.display;
}

// "Xft.dpi:" and its value on one line of the resource database text; 0 when there is none.
float xft_dpi(std::string_view resources) {
    constexpr std::string_view key = "Xft.dpi:";
    for (std::string_view line : platform::split_lines(resources))
        if (line.starts_with(key))
            return std::strtof(std::string(line.substr(key.size())).c_str(), nullptr);
    return 0.0f;
}

// GDK_SCALE as a whole number; 0 when it is not set.
int gdk_scale() {
    const char* scale = std::getenv("GDK_SCALE");
    // atoi reads leading digits only: "2.5" gives 2, and text without a number gives 0, the same
    // as unset.
    return scale && *scale ? std::atoi(scale) : 0;
}

}  // namespace

void leave_placement_to_window_manager(SDL_Window* window) {
    ::Window x11_window = 0;
    Display* display = x11_display(window, &x11_window);
    if (!display) return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    if (XGetWMNormalHints(display, x11_window, hints, &supplied)) {
        // Only the position flags go; the hints just read, such as size limits, are written back
        // as they were.
        hints->flags &= ~(USPosition | PPosition);
        XSetWMNormalHints(display, x11_window, hints);
    }
    XFree(hints);
}

float x11_desktop_scale(SDL_Window* window) {
    Display* display = x11_display(window);
    if (!display) return 1.0f;
    // Zero or a negative number falls through to the Xft.dpi resource.
    if (const int scale = gdk_scale(); scale >= 1) return static_cast<float>(scale);
    const char* resources = XResourceManagerString(display);
    const float dpi = resources ? xft_dpi(resources) : 0.0f;
    // 144 dpi gives 1.5; 72 dpi gives 1, so the resource never shrinks the window.
    return dpi > 96.0f ? dpi / 96.0f : 1.0f;
}

unsigned long x11_window_id(SDL_Window* window) {
    ::Window x11_window = 0;
    return x11_display(window, &x11_window) ? x11_window : 0;
}

float likely_desktop_scale() { return static_cast<float>(std::max(1, gdk_scale())); }

namespace {

// Xlib calls this once the connection is lost, and would exit the process itself if the handler
// returned.
int on_connection_error(Display*) { end_for_lost_display(); }

}  // namespace

void end_on_x11_connection_error() { XSetIOErrorHandler(on_connection_error); }

}  // namespace gui
