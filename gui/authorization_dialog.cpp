// The "Administrator Authorization" dialog. Placeholder until the full dialog lands: it can only
// be cancelled (button or Escape).
#include "gui/dialogs.h"
#include "gui/gui.h"

namespace gui {

void Gui::authorization_dialog(const FrameInput& input) {
    if (!begin_dialog(authorization_dialog_id)) return;
    ImGui::TextUnformatted("Administrator Authorization");
    const bool cancel = ImGui::Button("Cancel") || input.escape_pressed;
    if (cancel) {
        fingerprint_attempt.reset();
        fingerprint_waiting = false;
        password.clear();
        pending_operation.reset();
    }
    ImGui::EndPopup();
}

}  // namespace gui
