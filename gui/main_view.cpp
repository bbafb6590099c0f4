// The main view. Placeholder until the full view lands: the mode's essentials, the output and
// the credit row.
#include <algorithm>

#include "gui/fonts.h"
#include "gui/gui.h"
#include "gui/theme.h"

namespace gui {

float Gui::menu_bar(WindowCommands&) {
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    const float height = ImGui::GetFrameHeight();
    ImGui::SetNextWindowPos(viewport.Pos);
    ImGui::SetNextWindowSize(ImVec2(viewport.Size.x, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##top-panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar);
    ImGui::PopStyleVar(2);
    if (ImGui::BeginMenuBar()) {
        if (ImGui::BeginMenu("Settings")) ImGui::EndMenu();
        ImGui::EndMenuBar();
    }
    ImGui::End();
    return height;
}

void Gui::render(WindowCommands&) {
    if (setup) {
        ImGui::TextWrapped("Would you like to set up Solvane?");
    } else if (!output.empty()) {
        // Only the tail, on a character boundary: ImGui lays out all text it is given.
        size_t start = output.size() > 4000 ? output.size() - 4000 : 0;
        while (start < output.size() && (static_cast<unsigned char>(output[start]) & 0xC0) == 0x80)
            ++start;
        ImGui::PushFont(font(TextStyle::Monospace));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(output.data() + start, output.data() + output.size());
        ImGui::PopTextWrapPos();
        ImGui::PopFont();
    }
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(),
                                  ImGui::GetWindowHeight() - min_interactive_size));
    credit_row();
}

}  // namespace gui
