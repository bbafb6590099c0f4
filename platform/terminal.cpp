/*
 * Reaches the controlling terminal through /dev/tty and asks the kernel to detach from it; a
 * session leader returns untouched, and failures are ignored.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/fd.h"

namespace platform {

void leave_controlling_terminal() {
    if (::getsid(0) == ::getpid()) return;
    Fd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (terminal.valid()) (void)::ioctl(terminal.get(), TIOCNOTTY);
}

}  // namespace platform
