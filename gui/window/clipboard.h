#pragma once
// The clipboard as the window's ImGui sees it. Password managers paste passwords, so pasted text
// is treated as the password itself: it lives only in a wiping buffer, and only for the frame that
// pasted it.
#include <imgui.h>

#include "platform/wiping_text.h"

struct SDL_Window;

namespace gui {

class WipingClipboard {
  public:
    WipingClipboard() = default;
    WipingClipboard(const WipingClipboard&) = delete;
    WipingClipboard& operator=(const WipingClipboard&) = delete;

    // ImGui reads and writes the system clipboard of `window` through this object from now on;
    // it must outlive the ImGui context's use of it. Call after the SDL backend has set up `io`.
    void install(ImGuiIO& io, SDL_Window* window);

    // Wipes the text last pasted. ImGui uses it only within the frame that asked for it.
    void forget() { pasted_.clear(); }

  private:
    static const char* get(void* clipboard);
    static void set(void* clipboard, const char* text);

    SDL_Window* window_ = nullptr;
    platform::WipingText pasted_;
};

}  // namespace gui
