#pragma once
// Running commands while the window watches: sudo command lines for fixed root scripts, and
// streaming a child's output as Output events with the password fed to its standard input.
#include <string_view>

#include "gui/operations/operation.h"
#include "platform/process.h"
#include "platform/result.h"
#include "platform/wiping_text.h"

namespace operations {

// sudo [-k -S -p "" | -n] -- <bash> -c <script> orvik-gui; the caller appends "$1"...
platform::Result<platform::Command> sudo(std::string_view script, bool non_interactive);

// Starts `command` with all three streams piped, streams stdout and stderr as Output events,
// writes the password and one line feed (nothing when empty), closes stdin, wipes the password and
// waits for the child and both readers. Failure texts are for a person.
platform::Status stream(platform::Command command, platform::WipingText password, const EventSender& events);

}  // namespace operations
