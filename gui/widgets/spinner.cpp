/*
 * Derives the arc's angle from ImGui's clock alone, so nothing is kept between frames.
 */
#include "gui/widgets/spinner.h"

#include <imgui.h>

#include <cmath>
#include <numbers>

namespace gui {

void spinner(float size) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    // Half of the 2-point stroke lies outside the path; a size of 20 gives radius 8.5 and an outer
    // edge at 9.5, inside the square.
    const float radius = size / 2 - 1.5f;
    const ImVec2 centre(min.x + size / 2, min.y + size / 2);
    // Three quarters of a circle, one turn a second.
    const float start =
        static_cast<float>(std::fmod(ImGui::GetTime(), 1.0)) * 2 * std::numbers::pi_v<float>;
    const float end = start + 1.5f * std::numbers::pi_v<float>;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.PathArcTo(centre, radius, start, end, 24);
    draw.PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

}  // namespace gui
