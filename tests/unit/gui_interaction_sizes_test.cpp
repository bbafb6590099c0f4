// Sizes that follow the minimum interactive size and the menu bar's padding: ordinary buttons and
// the password field are at least 24 high, and the menu bar's panel is exactly its row and the
// line below it.
#include <gtest/gtest.h>

#include "gui/gui.h"
#include "gui/views/layout.h"
#include "gui/widgets/password_field.h"
#include "tests/unit/gui_main_view_support.h"

namespace {

TEST(InteractionSizes, OrdinaryButtonsAndThePasswordFieldAreOneInteractionHigh) {
    gui_test::HeadlessImGui imgui;
    platform::WipingText password;
    float button_height = 0, field_height = 0;
    imgui.frame([&] {
        ImGui::Begin("host");
        gui::ordinary_button("Close");
        button_height = ImGui::GetItemRectSize().y;
        gui::password_field(password, false);
        field_height = ImGui::GetItemRectSize().y;
        ImGui::End();
    });
    EXPECT_EQ(button_height, 24);
    EXPECT_EQ(field_height, 24);
}

TEST(InteractionSizes, TheMenuBarPanelIsItsRowAndTheLineBelow) {
    gui_test::HeadlessImGui imgui;
    gui::Gui gui(false, nullptr, "light");
    for (int i = 0; i < 2; ++i)
        imgui.frame([&] {
            gui::WindowCommands commands;
            gui.update({}, commands);
        });
    const ImGuiWindow* panel = gui_test::window_named("##top-panel");
    ASSERT_NE(panel, nullptr);
    // The row, the 14-point text with the menu's padding of 7 above and below, and the line.
    EXPECT_EQ(panel->Size.y, 28 + 1);
    const ImGuiWindow* central = gui_test::window_named("##central-panel");
    ASSERT_NE(central, nullptr);
    EXPECT_EQ(central->Pos.y, 29);
}

}  // namespace
