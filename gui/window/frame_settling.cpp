/*
 * Decides after each frame whether another must follow without input, by comparing the active
 * windows' shapes with those of the frame before and by asking ImGui's internal state for
 * unfinished work. The last shapes and a count of unsettled frames in a row carry over between
 * calls, so after_frame has to see each frame once.
 */
#include "gui/window/frame_settling.h"

#include <imgui_internal.h>

#include <cfloat>
#include <cmath>

namespace gui {
namespace {

// Work ImGui has started and finishes only in a later frame.
bool pending_work(const ImGuiContext& context) {
    for (const ImGuiWindow* window : context.Windows) {
        if (!window->Active) continue;
        if (window->HiddenFramesCannotSkipItems > 0 || window->HiddenFramesCanSkipItems > 0 ||
            window->AutoFitFramesX > 0 || window->AutoFitFramesY > 0)
            return true;
        // FLT_MAX on an axis means that no scroll is requested there.
        if (window->ScrollTarget.x < FLT_MAX || window->ScrollTarget.y < FLT_MAX) return true;
    }
    const bool modal_open = ImGui::GetTopMostPopupModal() != nullptr;
    // The dimming behind a modal fades in over several frames and is complete at 1.
    return (modal_open && context.DimBgRatio < 1.0f) || context.NavInitRequest ||
           context.NavMoveSubmitted || context.NavNextActivateId != 0;
}

}  // namespace

std::optional<std::chrono::milliseconds> FrameSettling::after_frame() {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    // Each window's place, size, and the content size it will be fitted to in the next frame.
    std::vector<WindowShape> shapes;
    for (const ImGuiWindow* window : context.Windows) {
        if (!window->Active) continue;
        const ImVec2 start = window->DC.CursorStartPos;
        // Floored, so content growing from 120.2 to 120.7 points is no change.
        const ImVec2 content(
            std::floor(ImMax(window->DC.CursorMaxPos.x, window->DC.IdealMaxPos.x) - start.x),
            std::floor(ImMax(window->DC.CursorMaxPos.y, window->DC.IdealMaxPos.y) - start.y));
        shapes.push_back({window->ID,
                          {window->Pos.x, window->Pos.y, window->SizeFull.x, window->SizeFull.y,
                           content.x, content.y}});
    }
    const bool changed = shapes != previous_;
    previous_ = std::move(shapes);

    if (!changed && !pending_work(context)) {
        settling_frames_ = 0;
        return std::nullopt;
    }
    // With a limit of 60, the 61st unsettled frame in a row returns nothing and restarts the
    // count.
    if (++settling_frames_ > max_settling_frames) {
        settling_frames_ = 0;
        return std::nullopt;
    }
    return settling_frame_interval;
}

}  // namespace gui
