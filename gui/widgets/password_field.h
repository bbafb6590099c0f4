#pragma once
// The authorization dialog's masked password field and the path by which typed text reaches it.
#include <imgui.h>

#include <vector>

#include "gui/frame.h"
#include "platform/wiping_text.h"

namespace gui {

// The field's label; it gives the field the same identity in every frame.
inline constexpr const char* password_field_label = "##password";

// The field's identity inside the current window, known before the field is drawn.
ImGuiID password_field_id();

// Hands this frame's typed text to ImGui's character queue, in arrival order, and keeps
// `ime_preedit` up to date. The runner leaves typed text to this path, so the field gets exactly
// what the frame's input holds. `field_focused` says whether the field has keyboard focus.
void enter_typed_text(const std::vector<TypingEvent>& typing, bool field_focused,
                      bool& ime_preedit);

// Draws the single-line masked field with the hint "Password", editing `password` in place: the
// text lives only in `password`, which grows by wiping reallocation. `request_focus` gives it
// keyboard focus. Returns true when the field gave up keyboard focus in this frame.
bool password_field(platform::WipingText& password, bool request_focus);

}  // namespace gui
