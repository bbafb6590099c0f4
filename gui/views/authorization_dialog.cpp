// The "Administrator Authorization" dialog: a password field, offered together with a background
// fingerprint attempt; the first of the two to complete wins.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <utility>

#include "gui/gui.h"
#include "gui/operations/askpass.h"
#include "gui/text/fonts.h"
#include "gui/views/dialogs.h"
#include "gui/views/layout.h"
#include "gui/widgets/imgui_wipe.h"
#include "gui/widgets/password_field.h"
#include "gui/window/keyboard_focus.h"

namespace gui {
namespace {

using operations::Operation;

// Whose password: the user's own, unless sudo has asked for another account's.
std::string prompt_for(OptionalOperation operation) {
    const std::string owner = operations::password_owner();
    const std::string start =
        owner.empty() ? "Enter your password" : "Enter the password for " + owner;
    if (operation == Operation::Install) return start + " to install Solvane:";
    if (operation == Operation::Uninstall) return start + " to uninstall Solvane:";
    return start + " to authorize system updates:";
}

// The fingerprint attempt is abandoned for good; the password is the only way left.
void switch_to_password(Gui& gui) {
    gui.fingerprint_attempt.reset();
    if (gui.fingerprint_waiting) gui.auth_notice = using_password_notice;
    gui.fingerprint_waiting = false;
}

float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

struct ButtonRow {
    bool authorize = false;
    bool cancel = false;
};

// "Cancel" then "Authorize", flush with the right edge; all of a row's items are one frame high.
ButtonRow button_row(bool can_authorize) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = button_width("Cancel") + style.ItemSpacing.x + button_width("Authorize");
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - width);
    ButtonRow row;
    row.cancel = ordinary_button("Cancel");
    ImGui::SameLine();
    const DisabledControls disabled(!can_authorize);
    row.authorize = ordinary_button("Authorize");
    return row;
}

}  // namespace

void Gui::authorization_dialog(const FrameInput& input) {
    // As wide as its content, and its lines wrap where the window is narrower.
    const auto width = begin_dialog(authorization_dialog_id, "Administrator Authorization", FLT_MAX,
                                    DialogWidth::AtMost);
    if (!width) return;

    ImGui::PushFont(font(TextStyle::Heading));
    wrapped_label("Administrator Authorization", *width);
    ImGui::PopFont();
    wrapped_label(prompt_for(pending_operation), *width);

    const bool typing = std::any_of(
        input.typing.begin(), input.typing.end(),
        [](const TypingEvent& event) { return event.kind != TypingEvent::Kind::Dropped; });
    if (typing) switch_to_password(*this);

    if (!typing && fingerprint_waiting) {
        wrapped_label("Touch your fingerprint reader, or start typing your password.", *width);
        if (ordinary_button("Use password")) {
            switch_to_password(*this);
            focus_password = true;
        }
    }

    if (auth_notice) wrapped_label(*auth_notice, *width);

    enter_typed_text(input.typing, ImGui::GetActiveID() == password_field_id(), ime_preedit);
    const bool lost_focus = password_field(password, std::exchange(focus_password, false));
    const bool enter = lost_focus && input.enter_pressed;

    const ButtonRow row = button_row(!password.empty());
    if ((row.authorize || enter) && !password.empty() && pending_operation) {
        switch_to_password(*this);
        const Operation operation = *pending_operation.take();
        start_authorized(operation, false);
    } else if (row.cancel || input.escape_pressed) {
        switch_to_password(*this);
        password.clear();
        wipe_imgui_text_copies();
        pending_operation.reset();
    } else if (enter) {
        // A single-line field gives up typing on Enter; with nothing to authorize it keeps it.
        focus_password = true;
    }
    ImGui::EndPopup();
}

}  // namespace gui
