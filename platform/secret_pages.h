#pragma once
// Storage for secrets on pages of their own: locked in memory so that they are never swapped out,
// left out of core dumps and zero in a forked child. Locking and the dump exclusion work on whole
// pages, so a secret never shares a page with other data: releasing it cannot unlock a
// neighbour's page, and no neighbour's page keeps a stale copy of it.
#include <cstddef>

namespace platform {

// The size of a secret allocation able to hold `bytes` bytes: whole pages.
size_t secret_pages_size(size_t bytes);

// Zeroed, page-aligned storage of secret_pages_size(bytes) bytes. A refused lock (for example
// over the user's locked-memory limit) leaves the pages unlocked but still usable; running out
// of address space throws std::bad_alloc.
char* allocate_secret_pages(size_t bytes);

// Overwrites the storage with zeros and returns it to the system. `bytes` as allocated.
void release_secret_pages(char* pages, size_t bytes);

// Overwrites every secret allocation still held, for a process that is about to end at once
// (_exit) without the destructors that would otherwise wipe them: a lost display connection.
// A thread that releases an allocation afterwards waits for that end. Safe to call from any
// thread, and more than once.
void wipe_all_secret_pages_before_exit();

}  // namespace platform
