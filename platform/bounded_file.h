#pragma once
// Reading small files that come from outside the program (configuration, system descriptions,
// fonts) without letting their kind or size hang or flood it.
#include <cstddef>
#include <string>

#include "platform/result.h"

namespace platform {

// The whole content of the regular file at `path` (links followed). It is opened without blocking,
// so a named pipe or a device can neither stall the caller nor feed it without end: anything but a
// regular file fails, and so does a file of more than `limit` bytes, after reading at most
// `limit` + 1 bytes. Files of the proc file system, which report no size, count as regular.
Result<std::string> read_bounded_file(const std::string& path, size_t limit);

}  // namespace platform
