#pragma once
// What the window and its askpass say over the askpass socket. The window sends a fresh random
// challenge; the askpass sends it straight back, and the kernel tells the window which process
// sent that echo at the moment it sent it (SCM_CREDENTIALS). Only then does the window answer with
// the password and a line feed, and close. A connection queued by a process that has since ended
// cannot echo, so the askpass is known by what it does now, not by a process number that another
// process may have had when it connected.
#include <cstddef>

namespace operations {

inline constexpr std::size_t askpass_challenge_size = 16;

}  // namespace operations
