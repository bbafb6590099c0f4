#include "platform/secret_pages.h"

#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <new>

namespace platform {
namespace {

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// The live allocations, for wipe_all_secret_pages_before_exit(). A handful are alive at a time
// (the password, a worker's copy); one that finds no free slot still works, untracked.
enum SlotState : int { free_slot, held, claimed };
struct Slot {
    std::atomic<int> state{free_slot};
    std::atomic<char*> pages{nullptr};
    std::atomic<size_t> size{0};
};
constexpr size_t slot_count = 64;
Slot slots[slot_count];

void track(char* pages, size_t size) {
    for (Slot& slot : slots) {
        int expected = free_slot;
        if (!slot.state.compare_exchange_strong(expected, claimed)) continue;
        slot.pages = pages;
        slot.size = size;
        slot.state.store(held, std::memory_order_release);
        return;
    }
}

void untrack(char* pages) {
    for (Slot& slot : slots) {
        if (slot.pages.load() != pages) continue;
        int expected = held;
        if (slot.state.compare_exchange_strong(expected, claimed)) {
            slot.pages = nullptr;
            slot.state.store(free_slot, std::memory_order_release);
            return;
        }
        // The process is being ended and its secrets wiped: the pages must stay mapped until then.
        for (;;) pause();
    }
}

}  // namespace

size_t secret_pages_size(size_t bytes) {
    const size_t page = page_size();
    return (bytes + page - 1) / page * page;
}

char* allocate_secret_pages(size_t bytes) {
    const size_t size = secret_pages_size(bytes);
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    // These are protections on top of wiping, not conditions of it: the text is kept either way.
    // The system call itself: sanitizer runtimes replace mlock() with a function that locks
    // nothing.
    (void)syscall(SYS_mlock, pages, size);
    (void)madvise(pages, size, MADV_DONTDUMP);
    // A process forked from ours (it runs no code of ours that needs them) gets zeros instead.
    (void)madvise(pages, size, MADV_WIPEONFORK);
    track(static_cast<char*>(pages), size);
    return static_cast<char*>(pages);
}

void release_secret_pages(char* pages, size_t bytes) {
    const size_t size = secret_pages_size(bytes);
    untrack(pages);
    explicit_bzero(pages, size);
    munmap(pages, size);  // unlocks them too
}

void wipe_all_secret_pages_before_exit() {
    for (Slot& slot : slots) {
        int expected = held;
        // Claimed for good: whoever releases it later waits for the end.
        if (slot.state.compare_exchange_strong(expected, claimed))
            explicit_bzero(slot.pages.load(), slot.size.load());
    }
}

}  // namespace platform
