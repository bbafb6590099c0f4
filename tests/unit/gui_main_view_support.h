#pragma once
// Pointer and keyboard scripting for the views in a headless ImGui context, and ways to see what a
// frame drew: windows by name, the item under the pointer, the clipboard.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "tests/fixtures/headless_imgui.h"

namespace gui_test {

// The first window whose name contains `part` (child windows are named after their parent).
inline ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(window->Name).find(part) != std::string_view::npos && window->Active)
            return window;
    return nullptr;
}

inline ImVec2 centre_of(const ImGuiWindow& window) {
    return ImVec2(window.Pos.x + window.Size.x / 2, window.Pos.y + window.Size.y / 2);
}

// Drives frames with a scripted pointer and keyboard.
class Script {
  public:
    Script(HeadlessImGui& imgui, std::function<void()> draw)
        : imgui_(imgui), draw_(std::move(draw)) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_C] = 'C';
        io.KeyMap[ImGuiKey_A] = 'A';
        io.KeyMap[ImGuiKey_Escape] = 27;
        io.ClipboardUserData = &clipboard;
        io.SetClipboardTextFn = [](void* user_data, const char* text) {
            *static_cast<std::string*>(user_data) = text;
        };
    }

    void frame() {
        imgui_.frame(draw_);
        ImGuiIO& io = ImGui::GetIO();
        io.MouseWheel = 0;
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) frame();
    }

    // Moves the pointer there and lets the frame see it.
    void hover(ImVec2 at) {
        ImGui::GetIO().MousePos = at;
        ImGui::GetIO().MouseDown[0] = ImGui::GetIO().MouseDown[1] = false;
        frame();
    }
    void click(ImVec2 at, int button = 0) {
        hover(at);
        ImGui::GetIO().MouseDown[button] = true;
        frame();
        ImGui::GetIO().MouseDown[button] = false;
        frames(2);
    }
    void drag(ImVec2 from, ImVec2 to) {
        hover(from);
        ImGui::GetIO().MouseDown[0] = true;
        frame();
        ImGui::GetIO().MousePos = to;
        frame();
        ImGui::GetIO().MouseDown[0] = false;
        frames(2);
    }
    void wheel(ImVec2 at, float notches) {
        ImGui::GetIO().MousePos = at;
        ImGui::GetIO().MouseWheel = notches;
        frame();
    }
    // Ctrl + the key mapped to `key` pressed for one frame.
    void ctrl_key(int key) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = true;
        io.KeysDown[key] = true;
        frame();
        io.KeysDown[key] = false;
        io.KeyCtrl = false;
        frame();
    }
    void key(int key) {
        ImGui::GetIO().KeysDown[key] = true;
        frame();
        ImGui::GetIO().KeysDown[key] = false;
        frame();
    }

    // Every item that takes the pointer somewhere on the vertical line at `x` from `top` to
    // `bottom` (a sweep, one frame a step).
    std::set<ImGuiID> items_along(float x, float top, float bottom) {
        std::set<ImGuiID> found;
        for (float y = top; y <= bottom; y += 2.0f) {
            hover(ImVec2(x, y));
            if (ImGuiID id = ImGui::GetCurrentContext()->HoveredId) found.insert(id);
        }
        return found;
    }

    std::string clipboard;

  private:
    HeadlessImGui& imgui_;
    std::function<void()> draw_;
};

// The id a labelled item gets at the top of `window`'s id stack.
inline ImGuiID item_id(ImGuiWindow& window, std::string_view label) {
    return window.GetID(label.data(), label.data() + label.size());
}

}  // namespace gui_test
