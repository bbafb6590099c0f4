#pragma once
// Whether ImGui still needs frames to show the state the last frame drew. ImGui measures a window
// in one frame and sizes it in the next: a dialog that opens is hidden for its first frame, a
// dialog whose text changed keeps its old size for one frame, and a scroll or keyboard-navigation
// request is carried out in the following frame. The runner keeps drawing while this says so,
// whatever caused the change (input, an operation's event, a fingerprint event), so the window
// never rests on a half-drawn state.
#include <imgui.h>

#include <array>
#include <chrono>
#include <optional>
#include <vector>

namespace gui {

// Pace of the frames drawn only to settle, about one display refresh.
inline constexpr std::chrono::milliseconds settling_frame_interval{16};

// A layout that keeps changing (a scrollbar that appears and disappears, say) gets this many
// frames in a row, then waits for the next event.
inline constexpr int max_settling_frames = 60;

class FrameSettling {
  public:
    // Call after each frame's Render: when the next frame must come without input, how soon.
    std::optional<std::chrono::milliseconds> after_frame();

  private:
    struct WindowShape {
        ImGuiID id;
        std::array<float, 6> position_size_content;
        friend bool operator==(const WindowShape&, const WindowShape&) = default;
    };

    std::vector<WindowShape> previous_;
    int settling_frames_ = 0;
};

}  // namespace gui
