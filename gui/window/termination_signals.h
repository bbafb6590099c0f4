#pragma once
// Termination requests from outside (SIGTERM, SIGINT, SIGHUP) as events of the window's loop, so
// that the window closes the way its close button does and never cuts off a running operation.
#include <SDL.h>

namespace gui {

// Blocks the three signals in the calling thread, and so in every thread it starts afterwards;
// children get an empty mask when they are started. Call before anything starts a thread.
void hold_termination_signals();

// Starts the thread that waits for the held signals and pushes an event of the returned type for
// each. Needs SDL's event queue; returns 0 (and the signals stay pending) when no event type or
// thread could be had.
Uint32 forward_termination_signals();

}  // namespace gui
