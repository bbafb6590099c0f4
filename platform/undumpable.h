#pragma once
// A program that will hold a password marks itself non-dumpable before anything else: the kernel
// then writes no core file of it, and other processes of the same user can neither trace it nor
// read its memory through /proc (only a process with CAP_SYS_PTRACE can).
#include "platform/result.h"

namespace platform {

Status make_undumpable();

}  // namespace platform
