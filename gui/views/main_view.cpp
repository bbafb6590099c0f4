// The main view: installed mode's menu bar, and the content of the central panel in each mode.
#include "gui/views/main_view.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "gui/gui.h"
#include "gui/operations/locations.h"
#include "gui/text/fonts.h"
#include "gui/views/layout.h"
#include "gui/views/theme_config.h"
#include "gui/widgets/color.h"
#include "gui/widgets/glass_button.h"
#include "gui/widgets/spinner.h"
#include "gui/window/control_registry.h"
#include "gui/window/keyboard_focus.h"

namespace gui {

using operations::Operation;

SetupPrompt setup_prompt(bool installed) {
    if (installed)
        return {
            "Solvane is already installed on this system.\n\n"
            "Select \"Update Existing Install\" to replace it with the version included in "
            "this setup utility.",
            "Update Existing Install", "Close"};
    return {
        "Would you like to set up Solvane?\n\n"
        "If yes, the app will be available like any other application. To get started, press "
        "\"Generate Script\" and then \"Update System\".\n\n"
        "If no, the setup utility will make no changes to your system.",
        "Yes, Set Up", "No, Do Nothing"};
}

bool application_installed() {
    struct stat status;
    return ::stat(std::string(operations::installed_image_path).c_str(), &status) == 0;
}

std::string theme_entry_label(const ThemePalette& palette, std::string_view current_theme) {
    std::string label(palette.id == current_theme ? "\u2713 " : "");
    return label.append(palette.label);
}

namespace {

// The retro themes follow the ordinary ones behind a separator.
constexpr size_t first_retro_theme = 2;

constexpr float item_spacing = 6.0f;

// The menu bar's own look: a slightly lighter fill and lighter idle, hovered and open states.
class MenuBarStyle {
  public:
    explicit MenuBarStyle(std::string_view theme_id) {
        const ThemePalette* palette = find_theme_palette(theme_id);
        const Theme look = derive_theme(palette ? *palette : *find_theme_palette(default_theme_id));
        const ImVec4 fill = to_imvec4(mix(look.palette->background, white, 0.025f));
        auto lighter = [](Color color) { return to_imvec4(mix(color, white, 0.06f)); };
        const std::pair<ImGuiCol, ImVec4> colors[] = {
            {ImGuiCol_WindowBg, fill},
            {ImGuiCol_MenuBarBg, fill},
            {ImGuiCol_PopupBg, fill},
            {ImGuiCol_Button, lighter(look.inactive.fill)},
            {ImGuiCol_ButtonHovered, lighter(look.hovered.fill)},
            {ImGuiCol_HeaderHovered, lighter(look.hovered.fill)},
            {ImGuiCol_Header, lighter(look.open.fill)},
        };
        for (const auto& [slot, color] : colors) ImGui::PushStyleColor(slot, color);
        color_count_ = static_cast<int>(std::size(colors));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(item_spacing, item_spacing));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 7.0f));
        // The panel is as high as its row, below ImGui's usual smallest window.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 10.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 7.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    }
    ~MenuBarStyle() {
        ImGui::PopStyleVar(7);
        ImGui::PopStyleColor(color_count_);
    }
    MenuBarStyle(const MenuBarStyle&) = delete;
    MenuBarStyle& operator=(const MenuBarStyle&) = delete;

  private:
    int color_count_ = 0;
};

// A closed menu is a control in the tab order; an open one hands the keyboard to its popup, and
// what the popup draws belongs to it.
bool begin_menu(const char* label) {
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    const ImGuiID id = ImGui::GetID(label);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (ImGui::BeginMenu(label)) {
        const ImVec2 size(ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x,
                          ImGui::GetFrameHeight());
        record_container(ControlRole::Menu, id, label,
                         ImRect(at, ImVec2(at.x + size.x, at.y + size.y)),
                         ImGui::GetCurrentWindow(), parent);
        return true;
    }
    tab_stop(label, ControlRole::Menu);
    return false;
}

// The glass button just drawn is an entry of a menu.
void menu_entry(ControlRole role, std::string_view name, bool checked = false) {
    Control& entry = frame_controls().controls.back();
    entry.role = role;
    entry.name = name;
    entry.checked = checked;
}

// The theme entries; returns the theme chosen in this frame.
std::optional<std::string_view> theme_entries(std::string_view current_theme) {
    std::optional<std::string_view> chosen;
    const auto palettes = theme_palettes();
    for (size_t i = 0; i < palettes.size(); ++i) {
        if (i == first_retro_theme) ImGui::Separator();
        const std::string label =
            theme_entry_label(palettes[i], current_theme) + "##" + std::string(palettes[i].id);
        const bool clicked = glass_button(label, true, 180, 30);
        menu_entry(ControlRole::RadioMenuItem, palettes[i].label, palettes[i].id == current_theme);
        if (clicked) {
            chosen = palettes[i].id;
            ImGui::CloseCurrentPopup();
        }
    }
    return chosen;
}

void working_row() {
    constexpr float spinner_size = 18.0f;
    const float row_top = ImGui::GetCursorPosY();
    spinner(spinner_size);
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top + (spinner_size - ImGui::GetTextLineHeight()) / 2);
    ImGui::TextUnformatted(working_label.data(), working_label.data() + working_label.size());
}

}  // namespace

float Gui::menu_bar(WindowCommands&) {
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    std::optional<std::string_view> chosen_theme;
    bool uninstall_clicked = false;
    float height = 0.0f;
    {
        const MenuBarStyle style(theme);
        // The row, at least one interaction high, and the line below it.
        height = std::max(ImGui::GetFrameHeight(), min_interactive_size) + 1.0f;
        ImGui::SetNextWindowPos(viewport.Pos);
        ImGui::SetNextWindowSize(ImVec2(viewport.Size.x, height));
        ImGui::Begin("##top-panel", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar);
        // The line fills the panel's last pixel row exactly.
        const ImVec2 line_min(viewport.Pos.x, viewport.Pos.y + height - 1.0f);
        ImGui::GetWindowDrawList()->AddRectFilled(
            line_min, ImVec2(line_min.x + viewport.Size.x, line_min.y + 1.0f),
            ImGui::GetColorU32(ImGuiCol_Separator));
        if (ImGui::BeginMenuBar()) {
            ImGuiWindow* panel = ImGui::GetCurrentWindow();
            record_container(ControlRole::MenuBar, ImGui::GetID("##menu-bar"), "",
                             panel->MenuBarRect(), panel, nullptr);
            if (begin_menu("Settings")) {
                if (begin_menu("Theme")) {
                    chosen_theme = theme_entries(theme);
                    ImGui::EndMenu();
                }
                ImGui::Separator();
                const bool clicked = glass_button(uninstall_entry_label, !busy, 250, 32);
                menu_entry(ControlRole::MenuItem, uninstall_entry_label);
                if (clicked) {
                    uninstall_clicked = true;
                    ImGui::CloseCurrentPopup();
                }
                ImGui::EndMenu();
            }
            ImGui::EndMenuBar();
        }
        ImGui::End();
    }
    // Only now that the menu's own style is off the stack may the whole style be replaced.
    if (chosen_theme) {
        theme = std::string(*chosen_theme);
        apply_theme(theme);
        if (platform::Status saved = save_theme(theme); !saved) {
            show_message(std::string(theme_save_failure_prefix) + saved.error());
        }
    }
    if (uninstall_clicked) {
        if (application_installed()) {
            confirm_uninstall = true;
        } else {
            show_message(std::string(no_installation_text));
        }
    }
    return height;
}

namespace {

void setup_view(Gui& gui, WindowCommands& commands) {
    constexpr float gap = 12.0f, button_height = 32.0f;
    constexpr float close_width = 150.0f, install_width = 170.0f;
    const SetupPrompt prompt = setup_prompt(application_installed());
    const ImVec2 region = ImGui::GetContentRegionAvail();
    // From the bottom up: credit row, gap, buttons, gap, and the prompt in what is left.
    const float credit_top = region.y - min_interactive_size;
    const float buttons_top = credit_top - gap - button_height;
    const float prompt_room = std::max(1.0f, buttons_top - gap);

    const float prompt_height =
        ImGui::CalcTextSize(prompt.text.data(), prompt.text.data() + prompt.text.size(), false,
                            region.x)
            .y;
    ImGui::BeginChild("##prompt", ImVec2(region.x, std::min(prompt_height, prompt_room)));
    wrapped_label(prompt.text, ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();

    // The close button at the right edge, the install button to its left; drawn left to right,
    // which is the order Tab visits them.
    ImGui::SetCursorPos(ImVec2(region.x - close_width - item_spacing - install_width, buttons_top));
    if (glass_button(prompt.install_label, !gui.busy, install_width, button_height))
        gui.authorize(Operation::Install);
    ImGui::SetCursorPos(ImVec2(region.x - close_width, buttons_top));
    if (glass_button(prompt.close_label, !gui.busy, close_width, button_height)) commands.close();

    ImGui::SetCursorPos(ImVec2(0.0f, credit_top));
    gui.credit_row();
}

// The output area keeps at least this many lines in view, however small the window: the main
// view scrolls instead.
constexpr int fewest_output_lines = 5;

void output_area(Gui& gui) {
    constexpr float margin = 6.0f;
    const ImVec2 room = ImGui::GetContentRegionAvail();
    ImGui::PushFont(font(TextStyle::Monospace));
    const float fewest = fewest_output_lines * ImGui::GetFontSize() + 2 * margin;
    ImGui::PopFont();
    const float height = std::max(fewest, room.y - 70.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + room.x, min.y + height);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_FrameBg));
    draw.AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Separator), 0.0f, 0, 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(min.x + margin, min.y + margin));
    const ThemePalette* palette = find_theme_palette(gui.theme);
    const Color selected_text =
        (palette ? palette : find_theme_palette(default_theme_id))->selection_stroke;
    gui.output_view.draw(gui.output, room.x - 2 * margin, height - 2 * margin,
                         ImGui::GetColorU32(to_imvec4(selected_text)));
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(room.x, height));
    record_area(ControlRole::Output, ImGui::GetID("##output"), "Output", ImRect(min, max));
}

void installed_view(Gui& gui) {
    constexpr float system_info_height = 28.0f;
    const float width = ImGui::GetContentRegionAvail().x;
    add_space(40);
    if (glass_button("Generate Script", !gui.busy, width, 50))
        gui.start_authorized(Operation::Generate, false);
    add_space(15);
    if (glass_button("Update System", !gui.busy, width, 50))
        gui.start_authorized(Operation::Update, false);
    if (gui.busy) working_row();
    if (!gui.output.empty()) output_area(gui);

    // Whatever room is left goes above the credit row and "System Info", which end at the bottom.
    const float tail = min_interactive_size + item_spacing + system_info_height;
    add_space(std::round(std::max(0.0f, ImGui::GetContentRegionAvail().y - tail) * 32.0f) / 32.0f);
    gui.credit_row();
    if (glass_button("System Info", !gui.busy, width, system_info_height))
        gui.start_authorized(Operation::SystemInfo, false);
}

}  // namespace

void Gui::render(WindowCommands& commands) {
    if (setup)
        setup_view(*this, commands);
    else
        installed_view(*this);
}

}  // namespace gui
