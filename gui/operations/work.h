#pragma once
// The work of each operation, one function per operation (each in its own file); `perform`
// dispatches to them and turns their result into the operation's Finished event.
//
// Every function that takes the password owns it: it either hands it to a child through
// `operations::stream` or lets it be wiped when it returns.
#include <string>
#include <string_view>

#include "gui/operations/operation.h"
#include "platform/result.h"
#include "platform/wiping_text.h"

namespace operations {

// Success text (possibly empty) or failure text, as carried by Finished.
using Outcome = platform::Result<std::string>;

inline constexpr std::string_view update_success_text = "Update completed successfully.";

// "Required system program was not found: " + name.
inline std::string program_not_found(std::string_view name) {
    return "Required system program was not found: " + std::string(name);
}

// generate.cpp: Generate is operations::generate() itself.

// update.cpp.
Outcome update(platform::WipingText password, const EventSender& events);
Outcome privileged_update(platform::WipingText password, bool fingerprint,
                          const EventSender& events);

// Installation and removal (install.cpp, uninstall.cpp) and the system report (system_info.cpp).
Outcome install(platform::WipingText password, bool fingerprint, const EventSender& events);
Outcome uninstall(platform::WipingText password, bool fingerprint, const EventSender& events);
Outcome system_info();

}  // namespace operations
