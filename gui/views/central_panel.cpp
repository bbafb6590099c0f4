// The central panel: the whole window below the menu bar, in the theme's panel colour (the
// window's clear colour), with inner margins by mode.
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "gui/gui.h"

namespace gui {
namespace {

struct Margins {
    float left, right, top, bottom;
};

constexpr Margins setup_margins{38, 38, 32, 24};
constexpr Margins installed_margins{9, 9, 9, 24};

constexpr ImGuiWindowFlags panel_flags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
    ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground;  // the runner's clear is its background

}  // namespace

void Gui::central_panel(float top, WindowCommands& commands) {
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    const ImVec2 size(viewport.Size.x, std::max(0.0f, viewport.Size.y - top));
    ImGui::SetNextWindowPos(ImVec2(viewport.Pos.x, viewport.Pos.y + top));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##central-panel", nullptr, panel_flags);
    ImGui::PopStyleVar(3);

    // ImGui pads a window evenly on opposite sides; an unpadded child placed inside gives each
    // side its own margin.
    const Margins margins = setup ? setup_margins : installed_margins;
    ImGui::SetCursorPos(ImVec2(margins.left, margins.top));
    const ImVec2 content(std::max(1.0f, size.x - margins.left - margins.right),
                         std::max(1.0f, size.y - margins.top - margins.bottom));
    ImGui::BeginChild("##content", content, false, ImGuiWindowFlags_NoBackground);
    // A window too short for the whole view scrolls it. The view keeps to its end, where the
    // output and the buttons below it are, unless the user scrolled it elsewhere.
    const ImGuiWindow& view = *ImGui::GetCurrentWindow();
    const float wanted = view.ScrollTarget.y < FLT_MAX ? view.ScrollTarget.y : view.Scroll.y;
    const bool at_end = wanted >= view.ScrollMax.y - 0.5f;
    render(commands);
    // Where the end will be, worked out as ImGui does for the next frame; asked for only when it
    // moved, as a pending scroll keeps the window drawing.
    const float content_height = IM_FLOOR(view.DC.CursorMaxPos.y - view.DC.CursorStartPos.y);
    const float end = std::max(0.0f, content_height - view.InnerRect.GetHeight());
    if (at_end && std::fabs(end - view.Scroll.y) >= 1.0f) ImGui::SetScrollY(end);
    ImGui::EndChild();
    ImGui::End();
}

}  // namespace gui
