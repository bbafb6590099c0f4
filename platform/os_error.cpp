#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::string os_error_text(int error) {
    char buffer[256];
    // GNU strerror_r returns a pointer that may or may not be `buffer`.
    const char* description = strerror_r(error, buffer, sizeof buffer);
    return std::string(description) + " (os error " + std::to_string(error) + ")";
}

std::string last_os_error() { return os_error_text(errno); }

}  // namespace platform
