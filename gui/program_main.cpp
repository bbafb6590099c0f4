#include "gui/program_main.h"

#include <signal.h>

#include <cstdio>

#include "gui/operations/askpass.h"
#include "gui/window/window.h"
#include "platform/terminal.h"
#include "platform/undumpable.h"

namespace gui {

int program_main(bool setup) {
    // First of all, before a password can be typed: no core file, no reading of our memory.
    if (auto protected_memory = platform::make_undumpable(); !protected_memory) {
        std::fprintf(stderr, "Error: %s\n", protected_memory.error().c_str());
        return 1;
    }
    // Nothing started from here shares root rights with the terminal the window was started from.
    platform::leave_controlling_terminal();
    // Writing the password to a child that already closed its input must fail with EPIPE, not
    // end the program.
    signal(SIGPIPE, SIG_IGN);
    // What an earlier window of ours could not clean up when it was killed.
    operations::remove_abandoned_askpass_folders();
    // The installed window unpacks as the user: sudo gets the askpass that setup installed.
    if (!setup) operations::use_installed_askpass();
    if (auto result = run(setup); !result) {
        std::fprintf(stderr, "Error: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace gui
