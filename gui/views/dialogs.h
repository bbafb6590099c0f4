#pragma once
// The modal dialogs: their identities, the frame they share and the success layout.
#include <imgui.h>

#include <optional>
#include <string_view>

#include "gui/optional_operation.h"

namespace gui {

// Each dialog keeps its own position and size state in ImGui.
inline constexpr const char* system_info_dialog_id = "System Info##dialog";
inline constexpr const char* message_dialog_id = "Message##dialog";
inline constexpr const char* uninstall_dialog_id = "Uninstall Solvane?##dialog";
inline constexpr const char* authorization_dialog_id = "Administrator Authorization##dialog";

inline constexpr std::string_view uninstall_question =
    "This removes the installed application, launcher, and icon. Your user-local application data "
    "will be preserved.";

enum class DialogWidth {
    Fixed,   // the content is exactly this wide
    AtMost,  // the content takes its natural width up to this
};

// Opens the dialog when it is not open yet and begins it as a modal popup centred on the window,
// never larger than the window. The content width asked for is kept where the window is wide
// enough and shrinks to the window's inner width where it is not. Returns the width the content
// may use, or nothing when the dialog is not drawn; call ImGui::EndPopup() after a width. `title`
// names the dialog to assistive technologies.
std::optional<float> begin_dialog(const char* id, std::string_view title, float content_width,
                                  DialogWidth kind);

// What an ordinary message dialog is called; success messages take their own title.
inline constexpr std::string_view message_dialog_title = "Message";

struct SuccessTexts {
    std::string_view title;
    std::string_view body;
};

// The success layout's texts for a message of this kind; nothing when the message takes the plain
// layout (installation and removal results, failures, notices).
std::optional<SuccessTexts> success_texts(OptionalOperation message_kind);

// Draws the success layout into the current dialog, `width` wide; true in the frame "Done" is
// clicked.
bool success_dialog(ImTextureID logo, std::string_view title, std::string_view body, float width);

}  // namespace gui
