#pragma once
// The window's controls as this frame draws them, in drawing order: the one list that keyboard
// focus (gui/window/keyboard_focus.h) and accessibility (gui/window/accessibility_publisher.h)
// read. Each control records itself right after it is drawn; dialogs, menus and the menu bar record
// themselves as containers, and what is drawn inside them belongs to them.
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/accessibility/bridge.h"

namespace gui {

using ControlRole = accessibility::Role;

enum class TabStopKind { Control, TextField };

struct Control {
    ImGuiID id = 0;
    ImGuiID container = 0;  // the dialog, menu or menu bar it lies in; 0 for the window itself
    ControlRole role = ControlRole::Label;
    std::string name;
    ImRect rect;             // in the window, logical points
    bool focusable = false;  // in the tab order: drawn enabled and taking the keyboard
    bool sensitive = true;
    bool checked = false;
    // Where ImGui's navigation finds it.
    ImGuiWindow* window = nullptr;
    ImGuiNavLayer layer = ImGuiNavLayer_Main;
    ImGuiID focus_scope = 0;
    ImRect nav_rect;  // relative to the window, as ImGui keeps navigation rectangles
    TabStopKind kind = TabStopKind::Control;
};

struct FrameControls {
    int frame = -1;
    std::vector<Control> controls;
    std::optional<ImGuiID> default_button;  // of the dialog drawn in this frame
    std::vector<std::pair<const ImGuiWindow*, ImGuiID>> containers;  // ImGui window -> container
};

// This frame's controls; the list starts empty in each frame.
FrameControls& frame_controls();

// Records ImGui's last item, drawn as `role` and labelled `label` (ImGui's "##" suffix is not
// part of its name). A disabled item is recorded but stays out of the tab order.
Control& record_item(ControlRole role, std::string_view label,
                     TabStopKind kind = TabStopKind::Control);

// Records a text that ImGui's last item showed, or that was shown in `rect`.
void record_label(std::string_view text);
void record_label(std::string_view text, const ImRect& rect);

// Records a control that is not an ImGui item (the output area) with its own identity.
void record_area(ControlRole role, ImGuiID id, std::string_view name, const ImRect& rect);

// Records a container: what `window` draws from now on (its popups included) belongs to it. The
// container itself lies in whatever container holds `parent_window`.
void record_container(ControlRole role, ImGuiID id, std::string_view name, const ImRect& rect,
                      const ImGuiWindow* window, const ImGuiWindow* parent_window);

// The name a control shows for an ImGui label.
std::string_view visible_label(std::string_view label);

}  // namespace gui
