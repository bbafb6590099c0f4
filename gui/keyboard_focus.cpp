#include "gui/keyboard_focus.h"

#include <imgui_internal.h>

#include <algorithm>
#include <vector>

namespace gui {
namespace {

struct TabStop {
    ImGuiID id;
    ImGuiWindow* window;
    ImGuiNavLayer layer;
    ImGuiID focus_scope;
    ImRect rect;  // relative to the window, as ImGui keeps navigation rectangles
    TabStopKind kind;
};

// The controls of the frame being drawn, in drawing order.
struct TabOrder {
    int frame = -1;
    std::vector<TabStop> stops;
};

TabOrder& this_frame() {
    static TabOrder order;
    if (order.frame != ImGui::GetFrameCount()) {
        order.frame = ImGui::GetFrameCount();
        order.stops.clear();
    }
    return order;
}

// Popups take the keyboard for themselves: with one open, only its controls are in reach.
ImGuiWindow* keyboard_scope() {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    if (context.OpenPopupStack.Size == 0) return nullptr;
    return context.OpenPopupStack.back().Window;
}

// The innermost popup a window lies in (a submenu is a popup of its own), none for the window's
// main panels.
const ImGuiWindow* enclosing_popup(const ImGuiWindow* window) {
    while (window && !(window->Flags & ImGuiWindowFlags_Popup)) window = window->ParentWindow;
    return window;
}

bool in_scope(const TabStop& stop, const ImGuiWindow* scope) {
    return enclosing_popup(stop.window) == scope;
}

void focus(const TabStop& stop) {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    ImGui::FocusWindow(stop.window);
    ImGui::SetNavID(stop.id, stop.layer, stop.focus_scope, stop.rect);
    if (context.ActiveId != stop.id) ImGui::ClearActiveID();
    context.NavDisableHighlight = false;
    context.NavDisableMouseHover = true;
    // As ImGui's own tabbing does: a text field reached by Tab takes typing at once.
    if (stop.kind == TabStopKind::TextField) {
        context.NavNextActivateId = stop.id;
        context.NavNextActivateFlags =
            ImGuiActivateFlags_PreferInput | ImGuiActivateFlags_TryToPreserveState;
    }
}

}  // namespace

void enable_keyboard_navigation(ImGuiIO& io) {
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.KeyMap[ImGuiKey_Tab] = -1;
}

void feed_activation(ImGuiIO& io, bool pressed) {
    io.NavInputs[ImGuiNavInput_Activate] = pressed ? 1.0f : 0.0f;
}

void tab_stop(TabStopKind kind) {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    const ImGuiLastItemData& item = context.LastItemData;
    if (item.ID == 0 || (item.InFlags & ImGuiItemFlags_Disabled)) return;
    ImGuiWindow* window = context.CurrentWindow;
    const ImRect rect(item.NavRect.Min.x - window->Pos.x, item.NavRect.Min.y - window->Pos.y,
                      item.NavRect.Max.x - window->Pos.x, item.NavRect.Max.y - window->Pos.y);
    this_frame().stops.push_back({item.ID, window, window->DC.NavLayerCurrent,
                                  window->DC.NavFocusScopeIdCurrent, rect, kind});
}

bool has_keyboard_focus() {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    return context.LastItemData.ID != 0 && context.NavId == context.LastItemData.ID &&
           !context.NavDisableHighlight;
}

void move_keyboard_focus(int steps) {
    if (steps == 0) return;
    const ImGuiWindow* scope = keyboard_scope();
    // A popup opened but not drawn yet has no controls to move through.
    if (!scope && ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) return;
    std::vector<const TabStop*> reachable;
    for (const TabStop& stop : this_frame().stops)
        if (in_scope(stop, scope)) reachable.push_back(&stop);
    if (reachable.empty()) return;

    const int count = static_cast<int>(reachable.size());
    // ImGui may keep a focus it does not show (where a click left it, or on a window's first
    // control); Tab starts from a focus the user can see: the highlight, or a field taking typing.
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    const bool shown = !context.NavDisableHighlight || context.ActiveId == context.NavId;
    const ImGuiID focused = shown ? context.NavId : 0;
    const auto at = std::find_if(reachable.begin(), reachable.end(),
                                 [focused](const TabStop* stop) { return stop->id == focused; });
    // Without a shown focus the first step forward lands on the first, backward on the last.
    int index =
        at != reachable.end() ? static_cast<int>(at - reachable.begin()) : (steps > 0 ? -1 : count);
    index = ((index + steps) % count + count) % count;
    focus(*reachable[static_cast<size_t>(index)]);
}

}  // namespace gui
