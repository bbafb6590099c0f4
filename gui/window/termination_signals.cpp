#include "gui/window/termination_signals.h"

#include <signal.h>

#include <system_error>
#include <thread>

namespace gui {
namespace {

sigset_t termination_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void hold_termination_signals() {
    sigset_t set = termination_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Without a thread to take them, the signals keep their default effect on this thread.
static Uint32 let_termination_signals_through() {
    sigset_t set = termination_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return 0;
}

Uint32 forward_termination_signals() {
    Uint32 type = SDL_RegisterEvents(1);
    if (type == static_cast<Uint32>(-1)) return let_termination_signals_through();
    try {
        // Lives as long as the process: the loop may end while it waits.
        std::thread([type] {
            sigset_t set = termination_set();
            for (;;) {
                int signal = 0;
                if (sigwait(&set, &signal) != 0) continue;
                SDL_Event event{};
                event.type = type;
                SDL_PushEvent(&event);
            }
        }).detach();
    } catch (const std::system_error&) {
        return let_termination_signals_through();
    }
    return type;
}

}  // namespace gui
