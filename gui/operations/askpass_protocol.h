#pragma once
// What the window and its askpass say over the askpass socket. The window sends a fresh random
// challenge; the askpass sends it straight back, and the kernel tells the window which process
// sent that echo at the moment it sent it (SCM_CREDENTIALS). The askpass goes on with the prompt
// sudo gave it and a line feed: sudo runs it with the prompt "%p", which sudo makes the name of the
// account whose password it wants. Only then does the window answer with the password and a line
// feed, and close; or it stops sudo, in the middle of its question, before the answer could count
// as a failed try. A connection queued by a process that has since ended
// cannot echo, so the askpass is known by what it does now, not by a process number that another
// process may have had when it connected.
#include <cstddef>

namespace operations {

inline constexpr std::size_t askpass_challenge_size = 16;
// The longest prompt the window reads; sudo's account names are far shorter.
inline constexpr std::size_t askpass_prompt_limit = 256;

}  // namespace operations
