// Installed-mode window: generates the update script, updates the system, shows system information.
#include <signal.h>

#include <cstdio>

#include "gui/window.h"

int main() {
    // Writing the password to a child that already closed its input must fail with EPIPE, not
    // end the program.
    signal(SIGPIPE, SIG_IGN);
    if (auto result = gui::run(false); !result) {
        std::fprintf(stderr, "Error: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
