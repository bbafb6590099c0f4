// The application image's .take-lock. Its stub runs it from the unpacked tree with the tree's
// directory open on descriptor 9; it locks that descriptor (flock, exclusive, without waiting) and
// exits 0 when it holds the lock, 1 when not. The lock stays with the stub's open descriptor, and
// so with the program, which inherits it. That it runs at all proves that the directory can run
// programs. It has no C library to load or set up: started, it is done in a fraction of a
// millisecond, where a shell running flock takes several.
#include <sys/file.h>
#include <sys/syscall.h>

namespace {

constexpr long tree_descriptor = 9;

long system_call(long number, long first, long second) {
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(first), "S"(second)
                 : "rcx", "r11", "memory");
    return result;
}

}  // namespace

extern "C" [[noreturn]] void _start() {
    const long locked = system_call(SYS_flock, tree_descriptor, LOCK_EX | LOCK_NB);
    system_call(SYS_exit_group, locked == 0 ? 0 : 1, 0);
    __builtin_unreachable();
}
