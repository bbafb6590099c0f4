#pragma once
// Giving up the terminal a program was started from.
namespace platform {

// Detaches this process from its controlling terminal, if it has one and does not lead its
// session (a leader's detaching would hang the terminal up). Its children are then started with
// no controlling terminal: sudo keys their credentials to their parent alone, never to the
// terminal, which every other program of the terminal's session shares.
void leave_controlling_terminal();

}  // namespace platform
