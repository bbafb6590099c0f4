/*
 * Collects the current frame's controls in one static list, which empties itself at the first
 * access in a new frame. The record functions fill a Control from ImGui's last item or from their
 * arguments and pass it to add, which keeps the ids unique. container_of looks only at containers
 * recorded so far, so a container has to be recorded before the controls inside it.
 */
#include "gui/window/control_registry.h"

#include <algorithm>

namespace gui {
namespace {

// The innermost container that `window` or a window it lies in belongs to.
ImGuiID container_of(const ImGuiWindow* window) {
    const FrameControls& frame = frame_controls();
    for (; window; window = window->ParentWindow)
        for (const auto& [container_window, id] : frame.containers)
            if (container_window == window) return id;
    return 0;
}

// With the window at (100, 50), a corner at (110, 70) becomes (10, 20).
ImRect relative_to(const ImRect& rect, const ImGuiWindow* window) {
    return ImRect(rect.Min.x - window->Pos.x, rect.Min.y - window->Pos.y,
                  rect.Max.x - window->Pos.x, rect.Max.y - window->Pos.y);
}

// With ids 7 and 8 taken, another 7 becomes 9. The returned reference points into the vector, so
// it holds only until the next control is added.
Control& add(Control control) {
    std::vector<Control>& controls = frame_controls().controls;
    // Two equal texts in one place still get identities of their own.
    while (std::any_of(controls.begin(), controls.end(),
                       [&](const Control& other) { return other.id == control.id; }))
        ++control.id;
    controls.push_back(std::move(control));
    return controls.back();
}

}  // namespace

FrameControls& frame_controls() {
    static FrameControls frame;
    // Whoever asks first in a frame clears the lists, so pointers to the previous frame's controls
    // must not be kept.
    if (frame.frame != ImGui::GetFrameCount()) {
        frame.frame = ImGui::GetFrameCount();
        frame.controls.clear();
        frame.default_button.reset();
        frame.containers.clear();
    }
    return frame;
}

// Without "##" find returns npos and the whole label remains; "Open##2" gives "Open", and a label
// starting with "##" gives an empty name.
std::string_view visible_label(std::string_view label) { return label.substr(0, label.find("##")); }

Control& record_item(ControlRole role, std::string_view label, TabStopKind kind) {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    const ImGuiLastItemData& item = context.LastItemData;
    ImGuiWindow* window = context.CurrentWindow;
    Control control;
    control.id = item.ID;
    control.container = container_of(window);
    control.role = role;
    control.name = visible_label(label);
    control.rect = item.Rect;
    control.sensitive = !(item.InFlags & ImGuiItemFlags_Disabled);
    // An item without an id cannot hold ImGui's navigation focus.
    control.focusable = item.ID != 0 && control.sensitive;
    control.window = window;
    control.layer = window->DC.NavLayerCurrent;
    control.focus_scope = window->DC.NavFocusScopeIdCurrent;
    control.nav_rect = relative_to(item.NavRect, window);
    control.kind = kind;
    return add(std::move(control));
}

void record_label(std::string_view text) {
    record_label(text, ImGui::GetCurrentContext()->LastItemData.Rect);
}

void record_label(std::string_view text, const ImRect& rect) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (text.empty()) return;
    Control control;
    // Seeded with the window's id, so equal texts in different windows hash differently while one
    // text keeps its id from frame to frame.
    control.id = ImHashStr(text.data(), text.size(), window->ID);
    control.container = container_of(window);
    control.name = text;
    control.rect = rect;
    control.window = window;
    add(std::move(control));
}

void record_area(ControlRole role, ImGuiID id, std::string_view name, const ImRect& rect) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Control control;
    control.id = id;
    control.container = container_of(window);
    control.role = role;
    control.name = name;
    control.rect = rect;
    control.window = window;
    add(std::move(control));
}

void record_container(ControlRole role, ImGuiID id, std::string_view name, const ImRect& rect,
                      const ImGuiWindow* window, const ImGuiWindow* parent_window) {
    FrameControls& frame = frame_controls();
    Control control;
    control.id = id;
    control.container = container_of(parent_window);
    control.role = role;
    control.name = name;
    control.rect = rect;
    // add may have raised the id, so the mapping takes the recorded one; with the id passed in,
    // children could name another control as their container.
    const ImGuiID recorded = add(std::move(control)).id;
    frame.containers.emplace_back(window, recorded);
}

}  // namespace gui
