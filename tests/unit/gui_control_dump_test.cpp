// The list of controls the window writes for the window tests, read back with the tests' own
// reader: what the installed main view and a dialog list (names, containers, places, states), the
// pointer and the clicks, and that the file is written only for laid-out frames and only when
// the list changes.
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>

#include "gui/gui.h"
#include "gui/views/dialogs.h"
#include "gui/window/control_dump.h"
#include "gui/window/control_registry.h"
#include "gui/window/frame_settling.h"
#include "platform/temp.h"
#include "tests/fixtures/control_list.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/headless_imgui.h"

namespace {

using fixtures::ListedControl;

class ControlDump : public ::testing::Test {
  protected:
    void SetUp() override {
        auto directory = platform::TempDir::create("/tmp");
        ASSERT_TRUE(directory) << directory.error();
        directory_.emplace(std::move(*directory));
        dump_.emplace(file());
    }

    std::string file() const { return directory_->path() + "/solvane.controls"; }

    // One frame of the window, its controls written as the runner writes them: once ImGui has
    // laid the frame out. Whether it had; the registry's own place of `name` in that frame.
    bool draw(const std::string& name = "") {
        imgui_.frame([&] {
            gui::WindowCommands commands;
            gui_.update(gui::FrameInput{}, commands);
            dump_->take(1.5f);
            for (const gui::Control& control : gui::frame_controls().controls)
                if (control.name == name) registry_rect_ = control.rect;
        });
        const bool laid_out = !settling_.after_frame();
        if (laid_out) dump_->write();
        return laid_out;
    }
    fixtures::ControlList listed() {
        auto list = fixtures::read_control_list(file());
        EXPECT_TRUE(list) << list.error();
        return list ? *list : fixtures::ControlList{};
    }
    // Frames, as the runner draws them after an event, until ImGui has laid the window out; what
    // the file says then.
    fixtures::ControlList frame(const std::string& name = "") {
        for (int i = 0; i < 20 && !draw(name); ++i) {
        }
        return listed();
    }

    gui_test::HeadlessImGui imgui_;
    gui::Gui gui_{false, nullptr, "light"};
    std::optional<platform::TempDir> directory_;
    std::optional<gui::ControlDump> dump_;
    gui::FrameSettling settling_;
    ImRect registry_rect_;
};

TEST_F(ControlDump, TheMainViewListsItsControlsWithTheirPlacesAndStates) {
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    frame();
    fixtures::ControlList list = frame("Generate Script");
    EXPECT_EQ(list.width, 600);
    EXPECT_EQ(list.height, 400);
    EXPECT_EQ(list.scale, 1.5f);
    EXPECT_FALSE(list.pointer) << "the pointer is outside the window";
    EXPECT_EQ(list.clicks, 0);

    const ListedControl* generate = list.find({"Generate Script", "", "button"});
    ASSERT_TRUE(generate);
    EXPECT_EQ(generate->left, registry_rect_.Min.x);
    EXPECT_EQ(generate->top, registry_rect_.Min.y);
    EXPECT_EQ(generate->right, registry_rect_.Max.x);
    EXPECT_EQ(generate->bottom, registry_rect_.Max.y);
    EXPECT_FALSE(generate->disabled);
    EXPECT_FALSE(generate->focused);
    ASSERT_TRUE(list.find({"Settings", "", "menu"}));
    ASSERT_TRUE(list.find({"System Info", "", "button"}));
    EXPECT_FALSE(list.dialog_shown());

    gui_.busy = true;
    list = frame();
    ASSERT_TRUE(list.find({"Generate Script"}));
    EXPECT_TRUE(list.find({"Generate Script"})->disabled);
}

TEST_F(ControlDump, ADialogIsListedOnceOnScreenWithWhatItHoldsAndNamesAsTheyAre) {
    frame();
    // A backslash, a tab and a line feed in a name survive the file's own separators.
    const std::string text = "C:\\dir\tfull\nsecond line";
    gui_.show_message(text);
    // ImGui draws a new dialog hidden in its first frame, where it learns its size, and places it
    // in the next: a list shows it only in its place.
    std::optional<ListedControl> dialog;
    for (int i = 0; i < 20 && !dialog; ++i) {
        draw();
        const fixtures::ControlList drawn = listed();
        if (const ListedControl* listed_dialog = drawn.find({"Message", "", "dialog"}))
            dialog = *listed_dialog;
    }
    ASSERT_TRUE(dialog);
    fixtures::ControlList list = frame();
    const ImGuiWindow* shown = ImGui::FindWindowByName(gui::message_dialog_id);
    ASSERT_TRUE(shown);
    EXPECT_GT(shown->Size.x, 100);
    EXPECT_EQ(dialog->left, shown->Pos.x);
    EXPECT_EQ(dialog->top, shown->Pos.y);
    EXPECT_EQ(dialog->right, shown->Pos.x + shown->Size.x);
    EXPECT_EQ(dialog->bottom, shown->Pos.y + shown->Size.y);
    const std::vector<ListedControl> inside = list.within("Message");
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[0].role, "label");
    EXPECT_EQ(inside[0].name, text);
    EXPECT_EQ(inside[1].role, "button");
    EXPECT_EQ(inside[1].name, "Close");
    // Enter would press its default button.
    ASSERT_TRUE(list.find({"Close", "Message"}));
    EXPECT_TRUE(list.find({"Close", "Message"})->focused);
    // Controls of the window stay listed behind it, in no container.
    ASSERT_TRUE(list.find({"Generate Script"}));
    EXPECT_EQ(list.find({"Generate Script"})->container, "");
}

TEST_F(ControlDump, ThePointerAndEachReleaseOfTheLeftButtonAreCounted) {
    imgui_.pointer(ImVec2(30, 90), false);
    fixtures::ControlList list = frame();
    ASSERT_TRUE(list.pointer);
    EXPECT_EQ(list.pointer->x, 30);
    EXPECT_EQ(list.pointer->y, 90);
    for (long clicks = 1; clicks <= 2; ++clicks) {
        imgui_.pointer(ImVec2(30, 90), true);
        EXPECT_EQ(frame().clicks, clicks - 1) << "a press is no click yet";
        imgui_.pointer(ImVec2(30, 90), false);
        EXPECT_EQ(frame().clicks, clicks);
    }
}

TEST_F(ControlDump, TheFileIsReplacedOnlyWhenTheListChanges) {
    imgui_.pointer(ImVec2(30, 90), false);
    frame();
    frame();
    ASSERT_TRUE(fixtures::exists(file()));
    EXPECT_FALSE(fixtures::exists(file() + ".new")) << "the temporary file is left beside it";
    ::unlink(file().c_str());
    draw();
    EXPECT_FALSE(fixtures::exists(file())) << "an unchanged list was written again";
    imgui_.pointer(ImVec2(31, 90), false);
    ASSERT_TRUE(frame().pointer);
    EXPECT_EQ(fixtures::read_control_list(file())->pointer->x, 31);
}

TEST(ControlListReader, RefusesWhatTheWindowDoesNotWrite) {
    for (const char* text :
         {"", "controls\t1\t2\t1\t-\t-\t0\n", "window\t600\t400\t1\t-\t-\n",
          "window\t600\t400\t1\t5\t-\t0\n", "window\t600\t400\t1\t-\t-\t0\nbutton\tOK\t\t1\t2\t3\n",
          "window\t600\t400\t1\t-\t-\t0\nbutton\tOK\t\t1\t2\t3\tx\t\n",
          "window\t600\t400\t1\t-\t-\t0\nbutton\tOK\t\t1\t2\t3\t4\tpressed\n"})
        EXPECT_FALSE(fixtures::parse_control_list(text)) << text;
}

}  // namespace
