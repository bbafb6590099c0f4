/*
 * Routes ImGui's clipboard through static callbacks that find their object in ClipboardUserData. A
 * paste comes from X11 when the window has an X11 id and that read succeeds, otherwise from SDL;
 * either way ImGui gets a pointer into pasted_.
 */
#include "gui/window/clipboard.h"

#include <SDL.h>
#include <string.h>

#include <string_view>

#include "gui/window/x11_clipboard.h"
#include "gui/window/x11_window.h"

namespace gui {

void WipingClipboard::install(ImGuiIO& io, SDL_Window* window) {
    window_ = window;
    io.GetClipboardTextFn = get;
    io.SetClipboardTextFn = set;
    io.ClipboardUserData = this;
}

const char* WipingClipboard::get(void* clipboard) {
    auto& self = *static_cast<WipingClipboard*>(clipboard);
    if (const unsigned long own = x11_window_id(self.window_);
        own != 0 && read_x11_clipboard(own, self.pasted_))
        return self.pasted_.data();
    // append would otherwise add to what the buffer already holds.
    self.pasted_.clear();
    // SDL hands over a copy of its own; it is overwritten before SDL frees it.
    if (char* text = SDL_GetClipboardText()) {
        const size_t length = strlen(text);
        self.pasted_.append(std::string_view(text, length));
        // Unlike memset, this is not optimized away before the free.
        explicit_bzero(text, length);
        SDL_free(text);
    }
    return self.pasted_.data();
}

void WipingClipboard::set(void*, const char* text) { SDL_SetClipboardText(text); }

}  // namespace gui
