// The dialog host: at most one modal dialog per frame, the first whose field is set, in order of
// priority. The dialogs' contents are placeholders until the full dialogs land.
#include "gui/dialogs.h"

#include <array>
#include <imgui_internal.h>
#include <string>

#include "gui/glass_button.h"
#include "gui/gui.h"

namespace gui {
namespace {

constexpr std::array all_dialogs{system_info_dialog_id, message_dialog_id, uninstall_dialog_id,
                                 authorization_dialog_id};

// Closes whichever of the dialogs is open but not `wanted` (nullptr: none is wanted). Opening the
// wanted one replaces another at the same level by itself, but a dialog whose field was cleared
// outside its own buttons would otherwise stay in ImGui's popup stack and keep blocking input.
void close_other_dialogs(const char* wanted) {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    for (const char* id : all_dialogs) {
        if (id == wanted) continue;
        const ImGuiID popup = ImGui::GetID(id);
        for (int level = 0; level < context.OpenPopupStack.Size; ++level) {
            if (context.OpenPopupStack[level].PopupId != popup) continue;
            ImGui::ClosePopupToLevel(level, false);
            return;
        }
    }
}

}  // namespace

bool begin_dialog(const char* id) {
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport.GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    return ImGui::BeginPopupModal(id, nullptr,
                                  ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
}

namespace {

void wrapped_text(const std::string& text, float width) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

}  // namespace

void Gui::dialogs(const FrameInput& input, WindowCommands& commands) {
    const char* wanted = system_info         ? system_info_dialog_id
                         : message           ? message_dialog_id
                         : confirm_uninstall ? uninstall_dialog_id
                         : pending_operation ? authorization_dialog_id
                                             : nullptr;
    close_other_dialogs(wanted);
    if (!wanted) return;
    // ImGui fades the dimming in over several frames, but an idle window draws only a few frames
    // after input; dim fully from the first frame instead.
    ImGui::GetCurrentContext()->DimBgRatio = 1.0f;

    if (wanted == authorization_dialog_id) {
        authorization_dialog(input);
        drain_fingerprint_events();
        return;
    }
    if (!begin_dialog(wanted)) return;
    if (wanted == system_info_dialog_id) {
        ImGui::TextUnformatted("System Info");
        wrapped_text(*system_info, 450);
        if (glass_button("Close", true, 90, 32)) system_info.reset();
    } else if (wanted == message_dialog_id) {
        wrapped_text(*message, 520);
        if (glass_button("Close", true, 90, 32)) {
            message.reset();
            message_kind.reset();
            if (close_after_message) commands.close();
        }
    } else {
        ImGui::TextUnformatted("Uninstall Solvane?");
        if (ImGui::Button("Cancel")) confirm_uninstall = false;
        ImGui::SameLine();
        if (ImGui::Button("Uninstall")) {
            confirm_uninstall = false;
            authorize(operations::Operation::Uninstall);
        }
    }
    ImGui::EndPopup();
}

}  // namespace gui
