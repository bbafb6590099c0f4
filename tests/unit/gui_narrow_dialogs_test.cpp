// Every dialog in a window of the minimum size, 420 × 300: it stays inside the window and nothing
// of its content reaches past its inner edge, so no word and no button is cut off.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gui/gui.h"
#include "gui/views/dialogs.h"
#include "gui/widgets/credit_row.h"
#include "tests/unit/gui_main_view_support.h"

namespace {

using operations::Operation;

// One window and one Gui serve every case of the test, so whatever a case sets stays in place
// until it is reset.
class NarrowDialogs : public ::testing::Test {
  protected:
    NarrowDialogs()
        : imgui("light", ImVec2(420, 300)), gui(false, nullptr, "light"), script(imgui, [this] {
              // Commands start empty each frame and are dropped afterwards, so nothing a dialog
              // asks for is carried out here.
              gui::WindowCommands commands;
              gui.update({}, commands);
          }) {}

    // The order matters: members are built as declared, and script takes the finished imgui and
    // calls into gui each frame.
    gui_test::HeadlessImGui imgui;
    gui::Gui gui;
    gui_test::Script script;
};

TEST_F(NarrowDialogs, FitInsideTheWindowWithAllTheirContent) {
    // The blank after "about" and the three added here make a run of four, so wrapping also meets
    // repeated blanks.
    const std::string long_value = "APT, Pacman, DNF, Snap, Flatpak, and a long note about " +
                                   std::string(3, ' ') + "each one of them that has to wrap";
    struct Case {
        const char* name;
        const char* dialog;
        // Sets the state that makes the dialog appear; the next frame's update then draws it,
        // without any click.
        std::function<void(gui::Gui&)> open;
    };
    const Case cases[] = {
        {"system info", gui::system_info_dialog_id,
         [&](gui::Gui& g) {
             g.system_info =
                 "Distribution: Debian GNU/Linux 12 (bookworm)\nArchitecture: x86_64\n"
                 "Kernel: 6.1.0-28-amd64\nPackage Managers: " +
                 long_value + "\nUpdate Script: Generated";
         }},
        {"failure", gui::message_dialog_id,
         [](gui::Gui& g) {
             g.message = std::string(gui::failure_prefix) +
                         "Backend failed (exit status: 1): could not write the update script "
                         "into the data directory because the disk is full";
         }},
        {"licence notice", gui::message_dialog_id,
         [](gui::Gui& g) { g.message = std::string(gui::license_notice_text); }},
        {"script ready", gui::message_dialog_id,
         [](gui::Gui& g) {
             g.message = "done";
             g.message_kind = Operation::Generate;
         }},
        {"uninstall", gui::uninstall_dialog_id, [](gui::Gui& g) { g.confirm_uninstall = true; }},
        {"authorization", gui::authorization_dialog_id,
         [](gui::Gui& g) {
             g.pending_operation = Operation::PrivilegedUpdate;
             g.fingerprint_waiting = true;
             g.auth_notice = gui::fingerprint_unavailable_notice;
         }},
    };
    for (const Case& c : cases) {
        c.open(gui);
        // Dear ImGui sizes a window from the content of earlier frames, so a single frame would
        // measure an unsettled dialog.
        script.frames(6);
        const ImGuiWindow* shown = gui_test::window_named(c.dialog);
        ASSERT_NE(shown, nullptr) << c.name;
        // Both edges count: a dialog 460 wide, centred in 420, would start at -20 and end at 440.
        EXPECT_GE(shown->Pos.x, 0) << c.name;
        EXPECT_GE(shown->Pos.y, 0) << c.name;
        EXPECT_LE(shown->Pos.x + shown->Size.x, 420) << c.name;
        EXPECT_LE(shown->Pos.y + shown->Size.y, 300) << c.name;
        // The right edge of everything drawn, against the right edge of the content region.
        const float reach = ImMax(shown->DC.CursorMaxPos.x, shown->DC.IdealMaxPos.x);
        // Half a pixel is allowed for rounding: with the edge at 400, a reach of 400.5 passes and
        // 401 fails.
        EXPECT_LE(reach, shown->WorkRect.Max.x + 0.5f) << c.name;

        gui.system_info.reset();
        gui.message.reset();
        gui.message_kind.reset();
        gui.confirm_uninstall = false;
        gui.pending_operation.reset();
        // Three cases in a row share the message dialog, so the closed one needs frames without
        // its state before the next opens.
        script.frames(2);
    }
}

}  // namespace
