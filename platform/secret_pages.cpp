#include "platform/secret_pages.h"

#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>

namespace platform {
namespace {

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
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
    return static_cast<char*>(pages);
}

void release_secret_pages(char* pages, size_t bytes) {
    const size_t size = secret_pages_size(bytes);
    explicit_bzero(pages, size);
    munmap(pages, size);  // unlocks them too
}

}  // namespace platform
