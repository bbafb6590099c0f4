#pragma once
// The window's one way out when its display connection is lost: the X server or the Wayland
// compositor went away, as they do at the end of a session (logout, shutdown), often together
// with a termination signal. Nothing can be drawn or asked any more, so the window does not close
// the way its close button does: it wipes the secrets it holds and ends with status 1 at once.
// Only one thread ever ends the process; any other that meets the lost connection waits for that.
struct SDL_Window;

namespace gui {

// Wipes every secret allocation (platform/secret_pages.h), says on standard error that the
// display connection was lost and ends the process with status 1 (_exit: the exit handlers and
// destructors of a process whose other threads may be inside the display library are not run).
// A second caller, on any thread, waits for the first one's end.
[[noreturn]] void end_for_lost_display();

// Xlib's handler of a broken connection, which would otherwise call exit() on whichever thread
// meets it (the main loop and the termination-signal thread both may, each in its own exit()),
// becomes end_for_lost_display(). Call after SDL has started its video driver (it sets handlers of
// its own).
void end_on_x11_connection_error();

// Watches the Wayland display connection behind a window: SDL's event pump meets the error of a
// compositor that went away but carries on with the dead connection.
class WaylandConnection {
  public:
    // Watches nothing on X11 and when the Wayland client library cannot be found.
    explicit WaylandConnection(SDL_Window* window);
    // Whether the connection has failed (wl_display_get_error).
    bool lost() const;
    // Whether there is a Wayland connection to watch.
    bool watched() const { return display_ != nullptr; }

  private:
    void* display_ = nullptr;
    int (*get_error_)(void*) = nullptr;
};

}  // namespace gui
