/*
 * Trims the glibc heap with zero padding, ignoring whether anything was released.
 */
#include "platform/free_memory.h"

#include <malloc.h>

namespace platform {

void return_free_memory() { (void)::malloc_trim(0); }

}  // namespace platform
