#pragma once
// Keyboard use of the window: Tab and Shift+Tab move the focus through every control in the order
// the controls are drawn, and Space or Enter activates the focused one.
//
// ImGui tabs only between text fields and activates buttons with Space alone, so the window keeps
// its own tab order: each control registers itself right after it is drawn, and the frame update
// moves the focus at the end of the frame. The focus itself is ImGui's navigation focus, so ImGui
// draws its highlight and carries out the activation.
#include <imgui.h>

#include <string_view>

#include "gui/window/control_registry.h"

namespace gui {

// Turns on ImGui's keyboard navigation and takes Tab away from ImGui's own tabbing. Call once the
// platform backend has set up the key map.
void enable_keyboard_navigation(ImGuiIO& io);

// Call before ImGui's NewFrame: a Space or Enter press seen among this frame's events activates the
// focused control. Taken from the events, a press that comes and goes between two frames still
// counts. In a dialog Enter activates the focused control also when no focus is shown (the dialog
// was opened with the mouse): there the focus rests on the dialog's default button.
void feed_activation(ImGuiIO& io, bool space_pressed, bool enter_pressed);

// Call right after drawing a control: records ImGui's last item, drawn as `role` with `label`,
// and adds it to this frame's tab order unless it is disabled. A text field is made ready for
// typing when the focus reaches it.
void tab_stop(std::string_view label, ControlRole role = ControlRole::PushButton,
              TabStopKind kind = TabStopKind::Control);

// Call right after drawing a dialog's default button: the focus goes to it when the dialog opens
// and whenever the control that had the focus is gone from it (the message dialog turned from a
// notice into a success under the same identity).
void default_button();

// The controls drawn during its lifetime are disabled when `disabled`: greyed, not clickable, out
// of the tab order and never showing the focus ring, even where the focus rests on one of them.
class DisabledControls {
  public:
    explicit DisabledControls(bool disabled);
    ~DisabledControls();
    DisabledControls(const DisabledControls&) = delete;
    DisabledControls& operator=(const DisabledControls&) = delete;

  private:
    bool disabled_;
    bool highlight_hidden_ = false;  // ImGui's own state, put back afterwards
};

// Whether ImGui's last item has the keyboard focus: it is the navigation focus and the user is
// steering with the keyboard, so the focus is shown.
bool has_keyboard_focus();

// Whether `control` of this frame holds the keyboard focus: the focus the window shows, or in a
// dialog the control that Enter would activate.
bool holds_keyboard_focus(const Control& control);

// Call at the end of a frame: moves the focus `steps` controls forward (backward when negative)
// through the controls of the top-most popup, or of the window when no popup is open. Without a
// shown focus among them, the first step lands on the first (or last) one.
void move_keyboard_focus(int steps);

// Call at the end of a frame: moves the focus to the control `id` when it is within the
// keyboard's reach, as an assistive technology asks.
void move_keyboard_focus_to(ImGuiID id);

// Call at the end of a frame, after move_keyboard_focus: a dialog whose focused control is gone
// gives the focus to its default button, and a text field showing the focus takes typing, so that
// what shows the focus is also what gets the keys.
void settle_keyboard_focus();

}  // namespace gui
