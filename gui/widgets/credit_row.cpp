// The footer: a round "i" badge for the licence and notices, then the italic credit line.
#include "gui/widgets/credit_row.h"

#include <imgui_internal.h>

#include <string>

#include "gui/gui.h"
#include "gui/text/fonts.h"
#include "gui/views/theme.h"
#include "gui/window/control_registry.h"
#include "gui/window/keyboard_focus.h"

namespace gui {

const std::string_view license_notice_text =
    "Solvane " SOLVANE_VERSION
    "\n"
    "Copyright (c) Merrow. All rights reserved.\n"
    "\n"
    "Solvane includes third-party software under these licences:\n"
    "- Dear ImGui: MIT License, Copyright (c) Omar Cornut\n"
    "- SDL 2: zlib License, Copyright (c) Sam Lantinga\n"
    "- stb_image: MIT License or public domain, Sean Barrett\n"
    "- DejaVu and Noto fonts, when installed on this system, are used under their own licences.";

namespace {

constexpr std::string_view build_note = "native Linux build";
constexpr float badge_size = 18.0f;

// The badge reacts to clicks as a button named after what it opens; returns true when clicked.
bool info_badge() {
    const std::string name(license_badge_label);
    const bool clicked = ImGui::InvisibleButton(name.c_str(), ImVec2(badge_size, badge_size));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", name.c_str());
    tab_stop(name);
    // An invisible button draws nothing, not even the keyboard focus.
    ImGui::RenderNavHighlight(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()),
                              ImGui::GetItemID());

    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 center(min.x + badge_size / 2, min.y + badge_size / 2);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddCircleFilled(center, 9.0f, to_imu32(white), 32);
    draw.AddCircle(center, 8.5f, to_imu32(Color{176, 176, 176}), 32, 1.0f);
    ImFont* letter_font = font(TextStyle::Badge);
    const float size = letter_font->FontSize * ImGui::GetIO().FontGlobalScale;
    const ImVec2 extent = letter_font->CalcTextSizeA(size, FLT_MAX, 0.0f, "i");
    draw.AddText(letter_font, size, ImVec2(center.x - extent.x / 2, center.y - extent.y / 2),
                 to_imu32(black), "i");
    return clicked;
}

}  // namespace

void Gui::credit_row() {
    // Items are placed by hand, vertically centred in a row of the minimum interactive height,
    // and the row is then claimed as one block so the layout continues below it.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;

    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (min_interactive_size - badge_size) / 2));
    if (info_badge()) {
        show_message(std::string(license_notice_text));
    }

    ImGui::PushFont(font(TextStyle::Italic));
    const std::string credit = "Created by Merrow  |  RELEASE: " + std::string(release_version) +
                               "  |  " + std::string(build_note);
    const ImVec2 text_extent = ImGui::CalcTextSize(credit.c_str());
    ImGui::SetCursorScreenPos(ImVec2(start.x + badge_size + spacing,
                                     start.y + (min_interactive_size - text_extent.y) / 2));
    ImGui::TextUnformatted(credit.c_str());
    record_label(credit);
    ImGui::PopFont();

    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(badge_size + spacing + text_extent.x, min_interactive_size));
}

}  // namespace gui
