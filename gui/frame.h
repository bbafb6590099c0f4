#pragma once
// What the window runner hands the frame update: this frame's input that the update needs beyond
// ImGui's own, and a sink for the requests the update makes of the window.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace gui {

struct TypingEvent {
    enum class Kind {
        Text,     // ordinary text input
        Paste,    // the paste shortcut
        PreEdit,  // an input method's composition in progress
        Commit,   // an input method's finished composition
        Dropped,  // the input method gave up its composition; no text, and not typing
    };
    Kind kind;
    std::string text;
};

struct FrameInput {
    std::vector<TypingEvent> typing;  // in arrival order
    bool enter_pressed = false;
    bool escape_pressed = false;
    bool space_pressed = false;
    int focus_steps = 0;  // Tab presses forward less Shift+Tab presses, in this frame
    std::optional<unsigned> focus_target;  // a control an assistive technology gave the focus
    bool close_requested = false;          // the window manager's close button or shortcut
    // A termination signal from outside: a close request that, while an operation runs, is carried
    // out as soon as the operation has finished.
    bool termination_requested = false;
};

class WindowCommands {
  public:
    // Draw another frame at the latest after `delay`, input or not; the shortest request wins.
    void repaint_within(std::chrono::milliseconds delay) {
        if (!repaint_ || delay < *repaint_) repaint_ = delay;
    }
    // Keep the window open although its close was requested in this frame.
    void cancel_close() { cancel_close_ = true; }
    // Close the window after this frame.
    void close() { close_ = true; }
    // The frame takes typed text: the runner keeps text input on (gui/window/window.cpp).
    void take_typed_text() { typed_text_ = true; }

    std::optional<std::chrono::milliseconds> repaint_request() const { return repaint_; }
    bool close_cancelled() const { return cancel_close_; }
    bool close_requested() const { return close_; }
    bool typed_text_taken() const { return typed_text_; }

  private:
    std::optional<std::chrono::milliseconds> repaint_;
    bool cancel_close_ = false;
    bool close_ = false;
    bool typed_text_ = false;
};

}  // namespace gui
