#pragma once
// The window's side of accessibility: each frame it compares the controls the frame recorded
// (gui/window/control_registry.h) with those it published last and hands only the differences, and
// the output that arrived, to the accessibility module (gui/accessibility/bridge.h); before a frame
// it takes what assistive technologies asked for. The module is loaded at run time, so a desktop
// without the AT-SPI bridge runs the window without accessibility.
#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gui/accessibility/bridge.h"
#include "gui/text/output_text.h"

namespace gui {

// Whether an accessibility bus may be reached: NO_AT_BRIDGE=1 is not set, and there is an
// accessibility bus address or a session bus (gui/window/session_bus.h).
bool accessibility_bus_possible();

// The frame as the window shows it beyond its controls.
struct FrameState {
    std::string_view title;
    int x = 0, y = 0;    // the window's position on the screen, in pixels
    float scale = 1.0f;  // pixels per logical point
    bool busy = false;
    bool active = false;  // the window has the keyboard
    const OutputText* output = nullptr;
};

// What assistive technologies asked for since the last frame.
struct AccessibilityRequests {
    std::optional<ImGuiID> activate;
    std::optional<ImGuiID> focus;
};

class AccessibilityPublisher {
  public:
    // Loads the module from `module_path` and starts it; nothing when accessibility is off, no
    // bus may be reached or the module (or the bridge it needs) cannot be loaded. `wake` is called
    // from the accessibility thread when a request arrives, to end the window's wait for events.
    static std::unique_ptr<AccessibilityPublisher> start(const std::string& module_path,
                                                         std::string_view application,
                                                         std::string_view version,
                                                         void (*wake)(void*));
    explicit AccessibilityPublisher(accessibility::Bridge* bridge);
    ~AccessibilityPublisher();
    AccessibilityPublisher(const AccessibilityPublisher&) = delete;
    AccessibilityPublisher& operator=(const AccessibilityPublisher&) = delete;

    AccessibilityRequests take_requests();

    // Call after the frame's update, with this frame's controls recorded.
    void publish(const FrameState& frame);

  private:
    std::unique_ptr<accessibility::Bridge> bridge_;
    std::unordered_map<std::uint32_t, accessibility::Node> published_;
    std::vector<std::uint32_t> published_order_;
    std::uint64_t output_replacements_ = 0;
    // What of the output was published: bytes counted from its first byte since it was replaced.
    std::uint64_t output_front_ = 0;
    std::uint64_t output_end_ = 0;
};

}  // namespace gui
