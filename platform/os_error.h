#pragma once
#include <string>

namespace platform {

// The C library's description of errno value `error`, then " (os error N)".
std::string os_error_text(int error);

// os_error_text(errno), read at the call.
std::string last_os_error();

}  // namespace platform
