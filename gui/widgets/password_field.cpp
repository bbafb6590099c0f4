#include "gui/widgets/password_field.h"

#include <string.h>

#include <algorithm>

#include "gui/views/theme.h"
#include "gui/window/keyboard_focus.h"

namespace gui {
namespace {

// ImGui asks for a larger buffer before it writes a longer text back.
int grow_password(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackResize) return 0;
    auto& password = *static_cast<platform::WipingText*>(data->UserData);
    password.reserve(static_cast<size_t>(data->BufSize) - 1);
    data->Buf = password.data();
    data->BufSize = static_cast<int>(password.capacity() + 1);
    return 0;
}

}  // namespace

ImGuiID password_field_id() { return ImGui::GetID(password_field_label); }

void enter_typed_text(const std::vector<TypingEvent>& typing, bool field_focused,
                      bool& ime_preedit) {
    if (!field_focused) ime_preedit = false;
    ImGuiIO& io = ImGui::GetIO();
    for (const TypingEvent& event : typing) {
        switch (event.kind) {
            case TypingEvent::Kind::Text:
                io.AddInputCharactersUTF8(event.text.c_str());
                break;
            case TypingEvent::Kind::PreEdit:
                // The composition is the input method's until it commits; only its state is kept.
                if (field_focused) ime_preedit = true;
                break;
            case TypingEvent::Kind::Commit:
                // ImGui has no input-method session that a commit must open first: a commit
                // enters its text whether or not a pre-edit came before it.
                io.AddInputCharactersUTF8(event.text.c_str());
                if (field_focused) ime_preedit = false;
                break;
            case TypingEvent::Kind::Dropped:
                ime_preedit = false;
                break;
            case TypingEvent::Kind::Paste:
                break;  // the field reads the clipboard itself on the paste shortcut
        }
    }
}

bool password_field(platform::WipingText& password, bool request_focus) {
    if (request_focus) ImGui::SetKeyboardFocusHere();
    // At least one interaction high, like the buttons beside it.
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    ImGui::PushStyleVar(
        ImGuiStyleVar_FramePadding,
        ImVec2(padding.x, std::max(padding.y, (min_interactive_size - ImGui::GetFontSize()) / 2)));
    ImGui::InputTextWithHint(password_field_label, "Password", password.data(),
                             password.capacity() + 1,
                             ImGuiInputTextFlags_Password | ImGuiInputTextFlags_CallbackResize,
                             grow_password, &password);
    ImGui::PopStyleVar();
    tab_stop("Password", ControlRole::PasswordField, TabStopKind::TextField);
    const bool lost_focus = ImGui::IsItemDeactivated();
    password.set_size(strlen(password.data()));
    return lost_focus;
}

}  // namespace gui
