#pragma once

namespace platform {

// Hands the heap's free pages back to the system. The allocator keeps what was freed for reuse,
// so after a burst of large allocations a process would otherwise stay at its peak.
void return_free_memory();

}  // namespace platform
