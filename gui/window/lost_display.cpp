#include "gui/window/lost_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>

#include "platform/secret_pages.h"

namespace gui {

void end_for_lost_display() {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true))
        for (;;) pause();  // the first caller ends the process
    platform::wipe_all_secret_pages_before_exit();
    static constexpr char text[] = "Error: The connection to the display was lost\n";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    _exit(1);
}

WaylandConnection::WaylandConnection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return;
    // SDL loaded the client library itself; the symbol comes from the copy it loaded.
    void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return;
    get_error_ = reinterpret_cast<int (*)(void*)>(dlsym(library, "wl_display_get_error"));
    // The library stays loaded as long as SDL holds it; this reference keeps it past SDL_Quit.
    if (get_error_) display_ = info.info.wl.display;
}

bool WaylandConnection::lost() const { return display_ != nullptr && get_error_(display_) != 0; }

}  // namespace gui
