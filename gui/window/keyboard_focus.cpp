#include "gui/window/keyboard_focus.h"

#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace gui {
namespace {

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

bool in_scope(const Control& control, const ImGuiWindow* scope) {
    return enclosing_popup(control.window) == scope;
}

// The controls of this frame within the keyboard's reach; nothing while a popup is opened but not
// drawn yet, as it has no controls to reach.
std::vector<const Control*> reachable_stops() {
    const ImGuiWindow* scope = keyboard_scope();
    if (!scope && ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) return {};
    std::vector<const Control*> reachable;
    for (const Control& control : frame_controls().controls)
        if (control.focusable && in_scope(control, scope)) reachable.push_back(&control);
    return reachable;
}

const Control* find_control(ImGuiID id) {
    for (const Control& control : frame_controls().controls)
        if (control.id == id) return &control;
    return nullptr;
}

void take_typing(const Control& field) {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    context.NavNextActivateId = field.id;
    context.NavNextActivateFlags =
        ImGuiActivateFlags_PreferInput | ImGuiActivateFlags_TryToPreserveState;
}

void focus(const Control& stop) {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    ImGui::FocusWindow(stop.window);
    ImGui::SetNavID(stop.id, stop.layer, stop.focus_scope, stop.nav_rect);
    if (context.ActiveId != stop.id) ImGui::ClearActiveID();
    context.NavDisableHighlight = false;
    context.NavDisableMouseHover = true;
    // As ImGui's own tabbing does: a text field reached by Tab takes typing at once.
    if (stop.kind == TabStopKind::TextField) take_typing(stop);
}

}  // namespace

void enable_keyboard_navigation(ImGuiIO& io) {
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.KeyMap[ImGuiKey_Tab] = -1;
}

void feed_activation(ImGuiIO& io, bool space_pressed, bool enter_pressed) {
    io.NavInputs[ImGuiNavInput_Activate] = space_pressed || enter_pressed ? 1.0f : 0.0f;
    // ImGui activates only a focus it shows. In a dialog the focus is always on one of its
    // controls, so Enter shows it and ImGui activates it.
    ImGuiContext& context = *ImGui::GetCurrentContext();
    const ImGuiWindow* dialog = keyboard_scope();
    if (enter_pressed && dialog && (dialog->Flags & ImGuiWindowFlags_Modal) &&
        context.ActiveId == 0 && context.NavId != 0 && enclosing_popup(context.NavWindow) == dialog)
        context.NavDisableHighlight = false;
}

void tab_stop(std::string_view label, ControlRole role, TabStopKind kind) {
    record_item(role, label, kind);
}

void default_button() { frame_controls().default_button = ImGui::GetItemID(); }

DisabledControls::DisabledControls(bool disabled) : disabled_(disabled) {
    ImGui::BeginDisabled(disabled_);
    if (!disabled_) return;
    // ImGui draws the ring on whatever item holds the focus, disabled or not.
    ImGuiContext& context = *ImGui::GetCurrentContext();
    highlight_hidden_ = context.NavDisableHighlight;
    context.NavDisableHighlight = true;
}

DisabledControls::~DisabledControls() {
    if (disabled_) ImGui::GetCurrentContext()->NavDisableHighlight = highlight_hidden_;
    ImGui::EndDisabled();
}

bool has_keyboard_focus() {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    return context.LastItemData.ID != 0 && context.NavId == context.LastItemData.ID &&
           !context.NavDisableHighlight;
}

bool holds_keyboard_focus(const Control& control) {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    if (!control.focusable || control.id != context.NavId) return false;
    const bool in_dialog = control.window->RootWindow->Flags & ImGuiWindowFlags_Modal;
    return !context.NavDisableHighlight || context.ActiveId == control.id || in_dialog;
}

void move_keyboard_focus(int steps) {
    if (steps == 0) return;
    const std::vector<const Control*> reachable = reachable_stops();
    if (reachable.empty()) return;

    const int count = static_cast<int>(reachable.size());
    // ImGui may keep a focus it does not show (where a click left it, or on a window's first
    // control); Tab starts from a focus the user can see: the highlight, or a field taking typing.
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    const bool shown = !context.NavDisableHighlight || context.ActiveId == context.NavId;
    const ImGuiID focused = shown ? context.NavId : 0;
    const auto at = std::find_if(reachable.begin(), reachable.end(),
                                 [focused](const Control* stop) { return stop->id == focused; });
    // Without a shown focus the first step forward lands on the first, backward on the last.
    int index =
        at != reachable.end() ? static_cast<int>(at - reachable.begin()) : (steps > 0 ? -1 : count);
    index = ((index + steps) % count + count) % count;
    focus(*reachable[static_cast<size_t>(index)]);
}

void move_keyboard_focus_to(ImGuiID id) {
    for (const Control* stop : reachable_stops())
        if (stop->id == id) return focus(*stop);
}

void settle_keyboard_focus() {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    const std::vector<const Control*> reachable = reachable_stops();
    const auto focused = std::find_if(reachable.begin(), reachable.end(), [&](const Control* stop) {
        return stop->id == context.NavId;
    });
    const std::optional<ImGuiID>& default_id = frame_controls().default_button;
    const Control* default_stop = default_id ? find_control(*default_id) : nullptr;
    if (focused == reachable.end()) {
        if (!default_stop || !default_stop->focusable || !in_scope(*default_stop, keyboard_scope()))
            return;
        // The focus stays shown or hidden as it was; ImGui's own choice for a dialog that has
        // just opened gives way to the default.
        ImGui::FocusWindow(default_stop->window);
        ImGui::SetNavID(default_stop->id, default_stop->layer, default_stop->focus_scope,
                        default_stop->nav_rect);
        context.NavInitRequest = false;
        context.NavInitResultId = 0;
        return;
    }
    // A field showing the focus takes typing, also after something took typing away from it.
    if ((*focused)->kind == TabStopKind::TextField && context.ActiveId == 0 &&
        !context.NavDisableHighlight)
        take_typing(**focused);
}

}  // namespace gui
