// The installation marker /usr/local/bin/solvane.AppImage, on a private tmpfs: the setup prompt's
// buttons and the uninstall entry follow it, tested afresh in every frame.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "gui/gui.h"
#include "gui/views/dialogs.h"
#include "gui/views/main_view.h"
#include "platform/paths.h"
#include "tests/fixtures/sandbox.h"
#include "tests/unit/gui_main_view_support.h"

namespace {

using gui_test::Script;
using gui_test::window_named;

// Both tests mount a tmpfs over /usr/local/bin before they write here, so creating and deleting
// this path leaves a real installation alone.
const std::string marker = "/usr/local/bin/solvane.AppImage";

// `make` puts the marker into one state and expects the leftovers of the case before it to be
// gone, so clear_marker() has to run first. `installed` is the answer wanted for that state.
struct MarkerCase {
    const char* name;
    std::function<void()> make;
    bool installed;
};

// A directory counts as installed and a dangling link does not, so the test is whether the path
// leads to something that exists, with links followed, and not whether it is a regular file.
const MarkerCase marker_cases[] = {
    {"absent", [] {}, false},
    {"file", [] { std::ofstream(marker) << "image"; }, true},
    {"directory", [] { ::mkdir(marker.c_str(), 0755); }, true},
    {"link to a file",
     [] {
         std::ofstream("/usr/local/bin/elsewhere") << "image";
         ASSERT_EQ(::symlink("/usr/local/bin/elsewhere", marker.c_str()), 0);
     },
     true},
    {"dangling link",
     [] { ASSERT_EQ(::symlink("/usr/local/bin/nothing-here", marker.c_str()), 0); }, false},
};

// Removes the target of the "link to a file" case along with the marker, so that each case starts
// without files of an earlier one.
void clear_marker() {
    platform::remove_tree(marker);
    platform::remove_tree("/usr/local/bin/elsewhere");
}

TEST(MainViewMarker, SetupButtonsFollowTheMarkerFromFrameToFrame) {
    fixtures::mount_tmpfs("/usr/local/bin");
    gui_test::HeadlessImGui imgui("light", ImVec2(560, 330));
    // One Gui lives through all the cases, so an answer remembered from an earlier case would show
    // up as a wrong label in the next.
    gui::Gui gui(true, nullptr, "light");
    Script script(imgui, [&] {
        gui::WindowCommands commands;
        gui.update(gui::FrameInput{}, commands);
    });
    script.frames(2);
    for (const MarkerCase& c : marker_cases) {
        SCOPED_TRACE(c.name);
        clear_marker();
        c.make();
        EXPECT_EQ(gui::application_installed(), c.installed);
        script.frame();  // the same window, a new frame
        ImGuiWindow& content = *window_named("##content");
        // A point inside the button, measured from the bottom right corner. With a content window
        // of 560 by 330 at the origin, `close` is (485, 278) and `install` is (319, 278).
        const ImVec2 close(content.Pos.x + content.Size.x - 75,
                           content.Pos.y + content.Size.y - 24 - 12 - 16);
        const ImVec2 install(close.x - 75 - 6 - 85, close.y);
        const gui::SetupPrompt expected = gui::setup_prompt(c.installed);
        script.hover(close);
        // The id is derived from the label, so this checks the position and the wording together:
        // a button with the other state's label has another id.
        EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId,
                  gui_test::item_id(content, expected.close_label));
        script.hover(install);
        EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId,
                  gui_test::item_id(content, expected.install_label));
    }
    clear_marker();
}

TEST(MainViewMarker, UninstallEntryConfirmsOnlyWithAnInstallation) {
    fixtures::mount_tmpfs("/usr/local/bin");
    gui_test::HeadlessImGui imgui;
    gui::Gui gui(false, nullptr, "light");
    Script script(imgui, [&] {
        gui::WindowCommands commands;
        gui.update(gui::FrameInput{}, commands);
    });
    script.frames(2);
    for (const MarkerCase& c : marker_cases) {
        SCOPED_TRACE(c.name);
        clear_marker();
        c.make();
        // The dialog state outlives a case. Both members are cleared and two frames drawn before
        // the menu is opened, or an earlier case's result could pass for this one's.
        gui.confirm_uninstall = false;
        gui.message.reset();
        script.frames(2);
        script.click(ImVec2(30, 12));  // "Settings"
        ImGuiWindow* settings = window_named("##Menu_00");
        ASSERT_NE(settings, nullptr);
        // Aims at the last entry of the menu, 16 pixels above the bottom padding and halfway
        // across, so an entry added below it would take the click.
        script.click(ImVec2(settings->Pos.x + settings->Size.x / 2,
                            settings->Pos.y + settings->Size.y - settings->WindowPadding.y - 16));
        EXPECT_EQ(gui.confirm_uninstall, c.installed);
        if (c.installed) {
            EXPECT_FALSE(gui.message);
            EXPECT_TRUE(gui_test::HeadlessImGui::drawn(gui::uninstall_dialog_id));
        } else {
            EXPECT_EQ(gui.message, gui::no_installation_text);
            EXPECT_TRUE(gui_test::HeadlessImGui::drawn(gui::message_dialog_id));
        }
        EXPECT_EQ(window_named("##Menu_00"), nullptr) << "the menu closes either way";
    }
    clear_marker();
}

}  // namespace
