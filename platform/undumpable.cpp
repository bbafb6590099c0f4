/*
 * Clears the process's dumpable flag with prctl and turns a refusal into an error text.
 */
#include "platform/undumpable.h"

#include <sys/prctl.h>

#include "platform/os_error.h"

namespace platform {

Status make_undumpable() {
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return fail("Cannot protect the program's memory: " + last_os_error());
    return {};
}

}  // namespace platform
