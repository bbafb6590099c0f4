// The dialog host: at most one modal dialog per frame, the first whose field is set, in order of
// priority, and the System Info, message and uninstall dialogs themselves.
#include "gui/views/dialogs.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/operations/system_info.h"
#include "gui/text/fonts.h"
#include "gui/views/layout.h"
#include "gui/widgets/glass_button.h"
#include "gui/window/control_registry.h"
#include "gui/window/keyboard_focus.h"

namespace gui {

using operations::Operation;

namespace {

// Both close_other_dialogs and Gui::dialogs compare these ids by address, not by their text, so
// use the shared constants and never an equal literal. A dialog left out of this list would not be
// closed once its field is cleared.
constexpr std::array all_dialogs{system_info_dialog_id, message_dialog_id, uninstall_dialog_id,
                                 authorization_dialog_id};

// Closes whichever of the dialogs is open but not `wanted` (nullptr: none is wanted). Opening the
// wanted one replaces another at the same level by itself, but a dialog whose field was cleared
// outside its own buttons would otherwise stay in ImGui's popup stack and keep blocking input.
void close_other_dialogs(const char* wanted) {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    for (const char* id : all_dialogs) {
        if (id == wanted) continue;
        // GetID hashes the name with the current window's ID stack, as IsPopupOpen and OpenPopup
        // do in begin_dialog, so both functions have to run in the same window for the ids to
        // match.
        const ImGuiID popup = ImGui::GetID(id);
        for (int level = 0; level < context.OpenPopupStack.Size; ++level) {
            if (context.OpenPopupStack[level].PopupId != popup) continue;
            // Cuts the popup stack off at this level, so popups opened from within the dialog go
            // with it; false leaves the focus where it is.
            ImGui::ClosePopupToLevel(level, false);
            return;
        }
    }
}

void system_info_dialog(Gui& gui) {
    constexpr float column_gap = 22.0f, row_gap = 12.0f;
    constexpr float close_width = 90.0f;
    const auto opened =
        begin_dialog(system_info_dialog_id, "System Info", 450.0f, DialogWidth::Fixed);
    if (!opened) return;
    const float width = *opened;
    heading("System Info");
    add_space(12);

    // The rows refer into the stored report, which stays put while the dialog is drawn.
    const auto rows = operations::system_info_rows(*gui.system_info);
    std::vector<std::string> labels;
    float label_width = 0.0f;
    for (const auto& row : rows) {
        labels.push_back(std::string(row.label) + ":");
        label_width = std::max(label_width, ImGui::CalcTextSize(labels.back().c_str()).x);
    }
    const float left = ImGui::GetCursorPosX();
    // The values start in one column beside the widest label: if that is 100 wide, they begin 122
    // to the right of the labels.
    const float value_left = left + label_width + column_gap;
    float top = ImGui::GetCursorPosY();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) top += row_gap;
        ImGui::SetCursorPos(ImVec2(left, top));
        ImGui::TextUnformatted(labels[i].c_str());
        const float label_height = ImGui::GetItemRectSize().y;
        ImGui::SetCursorPos(ImVec2(value_left, top));
        // The wrap position is an x in window coordinates, not a width, hence the added left.
        ImGui::PushTextWrapPos(left + width);
        ImGui::TextUnformatted(rows[i].value.data(), rows[i].value.data() + rows[i].value.size());
        record_label(labels[i] + " " + std::string(rows[i].value));
        ImGui::PopTextWrapPos();
        // A row is as high as the taller of its two cells: with a label of 16 and a value wrapped
        // to 48, the next row starts 48 + 12 = 60 lower.
        top += std::max(label_height, ImGui::GetItemRectSize().y);
    }
    // The cells were placed by hand, so the cursor is put where it would stand below the taller
    // cell of the last row. Without rows it has not moved.
    if (!rows.empty()) ImGui::SetCursorPosY(top + ImGui::GetStyle().ItemSpacing.y);
    add_space(14);

    ImGui::SetCursorPosX(left + width - close_width);
    const bool closed = glass_button("Close", true, close_width, 32);
    default_button();
    // The report goes only after the last use of the rows, which point into it.
    if (closed) gui.system_info.reset();
    ImGui::EndPopup();
}

void dismiss_message(Gui& gui, WindowCommands& commands) {
    gui.message.reset();
    // The kind goes with the text, or the next message could appear as a success.
    gui.message_kind.reset();
    if (gui.close_after_message) commands.close();
    gui.close_after_message = false;
}

void message_dialog(Gui& gui, WindowCommands& commands) {
    // A success shows its own fixed title and body instead of the text in gui.message, which then
    // only keeps the dialog up. The other branch dereferences the message, relying on Gui::dialogs
    // to come here only while it is set.
    if (const auto success = success_texts(gui.message_kind)) {
        const auto width =
            begin_dialog(message_dialog_id, success->title, 390.0f, DialogWidth::Fixed);
        if (!width) return;
        if (success_dialog(gui.logo, success->title, success->body, *width))
            dismiss_message(gui, commands);
    } else {
        const auto width =
            begin_dialog(message_dialog_id, message_dialog_title, 520.0f, DialogWidth::AtMost);
        if (!width) return;
        wrapped_label(*gui.message, *width);
        add_space(8);
        const bool closed = ordinary_button("Close");
        default_button();
        if (closed) dismiss_message(gui, commands);
    }
    ImGui::EndPopup();
}

void uninstall_confirmation(Gui& gui) {
    const auto width =
        begin_dialog(uninstall_dialog_id, "Uninstall Solvane?", 420.0f, DialogWidth::AtMost);
    if (!width) return;
    heading("Uninstall Solvane?");
    wrapped_label(uninstall_question, *width);
    // The harmless answer is the default.
    if (ordinary_button("Cancel")) gui.confirm_uninstall = false;
    default_button();
    ImGui::SameLine();
    if (ordinary_button("Uninstall")) {
        // This question ranks above the authorization dialog in Gui::dialogs, which could not
        // appear while the flag stayed set.
        gui.confirm_uninstall = false;
        gui.authorize(Operation::Uninstall);
    }
    ImGui::EndPopup();
}

}  // namespace

// Called on every frame the dialog is wanted, it opens the popup itself when needed. On a width
// the caller must finish with EndPopup; on nullopt it must not call it.
std::optional<float> begin_dialog(const char* id, std::string_view title, float content_width,
                                  DialogWidth kind) {
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    const ImGuiStyle& style = ImGui::GetStyle();
    // ImGui keeps popups this far inside the window, and a dialog too tall for the window gets a
    // scrollbar (decided from the last frame), which takes from the content's width.
    const ImVec2 room(viewport.Size.x - 2 * style.DisplaySafeAreaPadding.x,
                      viewport.Size.y - 2 * style.DisplaySafeAreaPadding.y);
    // The modal's id is also its window name. Before its first showing there is no such window,
    // and no scrollbar is assumed.
    const ImGuiWindow* last = ImGui::FindWindowByName(id);
    const float scrollbar = last && last->ScrollbarY ? style.ScrollbarSize : 0.0f;
    const float inner = room.x - 2 * (style.WindowPadding.x + style.PopupBorderSize) - scrollbar;
    // For example, a room of 394 with padding 8, border 1 and no scrollbar leaves 376, so a
    // requested 420 becomes 376. FLT_MAX asks for all there is.
    const float width = std::max(1.0f, std::floor(std::min(content_width, inner)));

    ImGui::SetNextWindowPos(viewport.GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImMax(room, ImVec2(1.0f, 1.0f)));
    // Fixed holds the content at this width however short its lines are; with AtMost the window
    // shrinks to its content and the width is only the limit to wrap at. A height of 0 stays
    // automatic.
    if (kind == DialogWidth::Fixed) ImGui::SetNextWindowContentSize(ImVec2(width, 0.0f));
    if (!ImGui::BeginPopupModal(id, nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings))
        return std::nullopt;
    ImGuiWindow* dialog = ImGui::GetCurrentWindow();
    record_container(ControlRole::Dialog, dialog->ID, title, dialog->Rect(), dialog, nullptr);
    return width;
}

std::optional<SuccessTexts> success_texts(OptionalOperation message_kind) {
    if (message_kind == Operation::Generate)
        return SuccessTexts{"Script Ready",
                            "Your update script was generated successfully and is ready to use."};
    if (message_kind == Operation::Update || message_kind == Operation::PrivilegedUpdate)
        return SuccessTexts{"Update Complete", "Your system update finished successfully."};
    return std::nullopt;
}

bool success_dialog(ImTextureID logo, std::string_view title, std::string_view body, float width) {
    constexpr float logo_size = 58.0f, done_width = 120.0f;
    const float left = ImGui::GetCursorPosX();
    // In a width of 390, the logo of 58 is indented by 166 and the button of 120 by 135.
    auto centre = [left, width](float item_width) {
        ImGui::SetCursorPosX(left + (width - item_width) / 2);
    };

    add_space(4);
    centre(logo_size);
    ImGui::Image(logo, ImVec2(logo_size, logo_size));
    add_space(8);
    ImGui::PushFont(font(TextStyle::Heading));
    centred_wrapped_label(title, width);
    ImGui::PopFont();
    add_space(4);
    ImGui::PushFont(font(TextStyle::Body));
    centred_wrapped_label(body, width);
    ImGui::PopFont();
    add_space(14);
    centre(done_width);
    const bool done = glass_button("Done", true, done_width, 32);
    default_button();
    return done;
}

void Gui::dialogs(const FrameInput& input, WindowCommands& commands) {
    // Chosen once per frame, so a field changed while drawing counts from the next frame. A
    // message arriving during authorization closes that dialog, which opens again after the
    // message is dismissed if the operation is still pending.
    const char* wanted = system_info         ? system_info_dialog_id
                         : message           ? message_dialog_id
                         : confirm_uninstall ? uninstall_dialog_id
                         : pending_operation ? authorization_dialog_id
                                             : nullptr;
    close_other_dialogs(wanted);
    if (wanted == system_info_dialog_id) {
        system_info_dialog(*this);
    } else if (wanted == message_dialog_id) {
        message_dialog(*this, commands);
    } else if (wanted == uninstall_dialog_id) {
        uninstall_confirmation(*this);
    } else if (wanted == authorization_dialog_id) {
        // Typing anywhere in the dialog counts, not only in its field: it turns to the password.
        commands.take_typed_text();
        authorization_dialog(input);
        // Drained after the dialog, so typing or a submitted password in this frame has already
        // abandoned the fingerprint attempt.
        drain_fingerprint_events();
    }
}

}  // namespace gui
