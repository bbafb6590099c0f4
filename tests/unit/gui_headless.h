#pragma once
// A headless ImGui context for driving drawing code without a window or OpenGL: the built-in
// font, a fixed display, and frames run by hand.
#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>
#include <utility>

#include "gui/fonts.h"
#include "gui/theme.h"

namespace gui_test {

class HeadlessImGui {
  public:
    explicit HeadlessImGui(std::string_view theme = "light", ImVec2 display = ImVec2(600, 400),
                           gui::FontDefinitions fonts = gui::default_font_definitions())
        : fonts_(std::move(fonts)) {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the OpenGL renderer
        gui::install_fonts(*io.Fonts, fonts_, 1.0f);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        gui::apply_theme(theme);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(context_); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    template <class Draw>
    void frame(Draw&& draw) {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }

    // Pointer position and left button for the next frame.
    void pointer(ImVec2 position, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = position;
        io.MouseDown[0] = down;
    }

    // Whether the named window (a dialog's id, for instance) was drawn in the last frame.
    static bool drawn(const char* window_name) {
        ImGuiWindow* window = ImGui::FindWindowByName(window_name);
        return window && window->Active;
    }

  private:
    gui::FontDefinitions fonts_;
    ImGuiContext* context_;
};

}  // namespace gui_test
