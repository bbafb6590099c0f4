/*
 * Renders the frame's recorded controls as tab-separated text and replaces a file when that text
 * changed. take builds the text and counts clicks; write compares it with written_ and touches the
 * disk only on a difference. As the two are separate, a frame can be taken without being written,
 * and a later write stores only the newest list.
 */
#include "gui/window/control_dump.h"

#include <imgui.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>

#include "gui/window/control_registry.h"
#include "gui/window/keyboard_focus.h"
#include "platform/paths.h"

namespace gui {
namespace {

// The switch has no default, so a compiler can warn when a new role lacks a word here.
std::string_view role_word(ControlRole role) {
    switch (role) {
        case ControlRole::Frame:
            return "frame";
        case ControlRole::Dialog:
            return "dialog";
        case ControlRole::MenuBar:
            return "menu-bar";
        case ControlRole::Menu:
            return "menu";
        case ControlRole::MenuItem:
            return "menu-item";
        case ControlRole::RadioMenuItem:
            return "radio-menu-item";
        case ControlRole::PushButton:
            return "button";
        case ControlRole::Label:
            return "label";
        case ControlRole::Output:
            return "output";
        case ControlRole::PasswordField:
            return "password-field";
    }
    return "unknown";
}

// The backslash is escaped too; otherwise a name holding a backslash and a "t" would read the same
// as one holding a tab.
void add_escaped(std::string& text, std::string_view name) {
    for (char c : name) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\t')
            text += "\\t";
        else if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
}

void add_number(std::string& text, float value) {
    char number[32];
    std::snprintf(number, sizeof number, "\t%g", static_cast<double>(value));
    text += number;
}

// The view points into the registry's own list, so it holds only until that list changes.
std::string_view name_of(ImGuiID container) {
    for (const Control& control : frame_controls().controls)
        if (control.id == container) return control.name;
    return {};
}

void add_control(std::string& text, const Control& control) {
    text += role_word(control.role);
    text += '\t';
    add_escaped(text, control.name);
    text += '\t';
    add_escaped(text, name_of(control.container));
    for (float value :
         {control.rect.Min.x, control.rect.Min.y, control.rect.Max.x, control.rect.Max.y})
        add_number(text, value);
    std::string states;
    auto add_state = [&states](bool holds, std::string_view state) {
        if (!holds) return;
        // Puts a comma only between states: a focused, checked control gives "focused,checked".
        if (!states.empty()) states += ',';
        states += state;
    };
    add_state(holds_keyboard_focus(control), "focused");
    add_state(!control.sensitive, "disabled");
    add_state(control.checked, "checked");
    // Without states the tab is still written, so each control line has eight fields.
    text += '\t' + states + '\n';
}

}  // namespace

std::string control_list_text(float scale, long clicks) {
    const ImGuiIO& io = ImGui::GetIO();
    std::string text = "window";
    add_number(text, io.DisplaySize.x);
    add_number(text, io.DisplaySize.y);
    add_number(text, scale);
    if (ImGui::IsMousePosValid(&io.MousePos)) {
        add_number(text, io.MousePos.x);
        add_number(text, io.MousePos.y);
    } else {
        text += "\t-\t-";
    }
    text += '\t' + std::to_string(clicks) + '\n';
    for (const Control& control : frame_controls().controls) add_control(text, control);
    return text;
}

std::unique_ptr<ControlDump> ControlDump::from_environment(std::string_view app_id) {
    const char* directory = ::getenv(control_dump_variable);
    // An empty value counts as unset.
    if (!directory || !*directory) return nullptr;
    (void)platform::create_directories(directory, 0700);
    return std::make_unique<ControlDump>(std::string(directory) + "/" + std::string(app_id) +
                                         ".controls");
}

void ControlDump::take(float scale) {
    // Counted before the text is built, so the frame of a release already shows the new count.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) ++clicks_;
    taken_ = control_list_text(scale, clicks_);
}

void ControlDump::write() {
    if (taken_ == written_) return;
    // Lies in the target's directory, so the rename stays within one file system.
    const std::string temporary = path_ + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // The flush brings write errors to light before the rename, and the block closes the
        // stream. Each early return leaves written_ unchanged, so the texts still differ at the
        // next call.
        if (!out.write(taken_.data(), static_cast<std::streamsize>(taken_.size())).flush()) return;
    }
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) return;
    written_ = taken_;
}

}  // namespace gui
