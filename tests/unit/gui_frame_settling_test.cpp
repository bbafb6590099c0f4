// Frames drawn without input until ImGui has settled what a background event changed: every dialog
// ends up on screen at the size of its content, exactly as more input would leave it.
#include <gtest/gtest.h>

#include <string>

#include "gui/gui.h"
#include "gui/views/dialogs.h"
#include "gui/window/frame_settling.h"
#include "tests/fixtures/headless_imgui.h"

namespace {

using operations::Finished;
using operations::Operation;

class FrameSettling : public ::testing::Test {
  protected:
    FrameSettling() : gui(false, nullptr, "light") {}

    void frame() {
        gui::WindowCommands commands;
        imgui.frame([&] { gui.update({}, commands); });
    }

    // What the runner does after one frame that follows an event: draw while settling asks for
    // it. The number of frames drawn.
    int frames_until_settled() {
        int frames = 0;
        do {
            frame();
            ++frames;
        } while (settling.after_frame() && frames < 200);
        return frames;
    }

    struct Shape {
        bool shown;
        float x, y, width, height;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    static Shape shape(const char* dialog) {
        const ImGuiWindow* window = ImGui::FindWindowByName(dialog);
        if (!window || !window->Active || window->Hidden) return {false, 0, 0, 0, 0};
        return {true, window->Pos.x, window->Pos.y, window->SizeFull.x, window->SizeFull.y};
    }

    // After settling, the dialog is shown, and further frames (as input would bring) change
    // nothing about it.
    void expect_settled(const char* dialog) {
        const int frames = frames_until_settled();
        EXPECT_LT(frames, 200) << "never settled";
        const Shape settled = shape(dialog);
        EXPECT_TRUE(settled.shown) << dialog;
        for (int i = 0; i < 5; ++i) frame();
        const Shape later = shape(dialog);
        EXPECT_EQ(settled.width, later.width) << dialog;
        EXPECT_EQ(settled.height, later.height) << dialog;
        EXPECT_EQ(settled.x, later.x) << dialog;
        EXPECT_EQ(settled.y, later.y) << dialog;
        // And once settled, no more frames are asked for.
        EXPECT_FALSE(settling.after_frame());
    }

    gui_test::HeadlessImGui imgui;
    gui::Gui gui;
    gui::FrameSettling settling;
};

TEST_F(FrameSettling, AnIdleWindowNeedsNoFrames) {
    frames_until_settled();
    frame();
    EXPECT_FALSE(settling.after_frame());
}

TEST_F(FrameSettling, AFailureReplacingTheCloseNoticeIsDrawnWhole) {
    auto [sender, receiver] = platform::make_channel<operations::Event>();
    gui.operation_events = std::move(receiver);
    gui.busy = true;
    gui.message = std::string(gui::close_refused_text);
    expect_settled(gui::message_dialog_id);
    const Shape notice = shape(gui::message_dialog_id);

    sender.send(Finished{Operation::Update,
                         std::unexpected(std::string(
                             "Process failed (exit status: 100). Check the output above; the "
                             "package lists could not be read from any mirror."))});
    expect_settled(gui::message_dialog_id);
    EXPECT_GT(shape(gui::message_dialog_id).height, notice.height);
}

TEST_F(FrameSettling, ASystemInfoResultOverTheNoticeAndTheNoticeAfterItsClose) {
    auto [sender, receiver] = platform::make_channel<operations::Event>();
    gui.operation_events = std::move(receiver);
    gui.busy = true;
    gui.message = std::string(gui::close_refused_text);
    expect_settled(gui::message_dialog_id);

    sender.send(Finished{Operation::SystemInfo,
                         std::string("Distribution: Debian GNU/Linux 12 (bookworm)\n"
                                     "Architecture: x86_64\nKernel: 6.1.0\n"
                                     "Package Managers: APT\nUpdate Script: Not generated")});
    expect_settled(gui::system_info_dialog_id);
    EXPECT_FALSE(shape(gui::message_dialog_id).shown);

    gui.system_info.reset();  // what its "Close" does
    expect_settled(gui::message_dialog_id);
}

TEST_F(FrameSettling, TheAuthorizationDialogShrinksWhenTheTouchHintGoes) {
    gui.pending_operation = Operation::Install;
    gui.fingerprint_waiting = true;
    expect_settled(gui::authorization_dialog_id);
    const Shape with_hint = shape(gui::authorization_dialog_id);

    gui.fingerprint_waiting = false;  // as after the reader became unavailable
    expect_settled(gui::authorization_dialog_id);
    EXPECT_LT(shape(gui::authorization_dialog_id).height, with_hint.height);
}

}  // namespace
