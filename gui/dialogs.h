#pragma once
// Identities of the modal dialogs; each keeps its own position and size state in ImGui.
namespace gui {

inline constexpr const char* system_info_dialog_id = "System Info##dialog";
inline constexpr const char* message_dialog_id = "Message##dialog";
inline constexpr const char* uninstall_dialog_id = "Uninstall Solvane?##dialog";
inline constexpr const char* authorization_dialog_id = "Administrator Authorization##dialog";

// Opens the dialog when it is not open yet and begins it as a modal popup centred on the window;
// call ImGui::EndPopup() when it returns true.
bool begin_dialog(const char* id);

}  // namespace gui
