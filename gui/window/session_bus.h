#pragma once
// The desktop session's D-Bus bus, which SDL and the accessibility bridge use when there is one.
// Where there is none, libdbus would start one on first use (autolaunch): a dbus-daemon that
// outlives the window, and with it the accessibility services started on that bus.

namespace gui {

// Whether a session bus may be reached: an address in the environment (other than the one that
// turns it off), or the socket the user's session manager makes in $XDG_RUNTIME_DIR.
bool session_bus_may_exist();

// Call before SDL starts: where no session bus may be reached, sets the address that turns the
// bus off ("disabled:"), so that nothing in this process starts one.
void keep_session_bus_from_starting();

}  // namespace gui
