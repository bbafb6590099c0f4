// What the accessibility publisher hands the module, frame by frame: the output as it arrives and
// as cuts remove its beginning, rebuilt from the updates alone, always equals the window's output;
// and the controls cross only when they change.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/window/accessibility_publisher.h"
#include "tests/fixtures/headless_imgui.h"

namespace {

using gui::accessibility::Node;
using gui::accessibility::Role;
using gui::accessibility::Update;

// Keeps what it was handed, as the module's thread would.
class RecordingBridge : public gui::accessibility::Bridge {
  public:
    explicit RecordingBridge(std::vector<Update>& updates) : updates_(updates) {}
    void publish(Update update) override { updates_.push_back(std::move(update)); }
    std::vector<gui::accessibility::Request> take_requests() override { return {}; }

  private:
    std::vector<Update>& updates_;
};

class AccessibilityPublisher : public ::testing::Test {
  protected:
    AccessibilityPublisher() : publisher_(new RecordingBridge(updates_)) {}

    // One frame of the installed main view, published.
    void frame() {
        imgui_.frame([this] {
            gui::WindowCommands commands;
            gui_.update(gui::FrameInput{}, commands);
            publisher_.publish({.title = "Solvane", .busy = gui_.busy, .output = &gui_.output});
        });
    }

    // The output as the updates so far tell it.
    std::string rebuilt_output() const {
        std::string text;
        for (const Update& update : updates_) {
            if (update.output.replaced) text.clear();
            text.erase(0, update.output.removed_front);
            text += update.output.appended;
        }
        return text;
    }

    const Node* published(Role role, std::string_view name) const {
        for (auto update = updates_.rbegin(); update != updates_.rend(); ++update)
            for (const Node& node : update->changed)
                if (node.role == role && node.name == name) return &node;
        return nullptr;
    }

    gui_test::HeadlessImGui imgui_;
    gui::Gui gui_{false, nullptr, "light"};
    std::vector<Update> updates_;
    gui::AccessibilityPublisher publisher_;
};

TEST_F(AccessibilityPublisher, TheOutputRebuiltFromTheUpdatesIsTheWindowsOutputThroughCuts) {
    frame();
    const std::string line(999, 'x');
    const auto piece = [&](int number) { return std::to_string(number % 10) + line + "\n"; };
    int number = 0;
    // Past the output's limit several times: each cut removes what the module already holds.
    for (int round = 0; round < 5; ++round) {
        std::vector<std::string> pieces;
        for (int i = 0; i < 600; ++i) pieces.push_back(piece(number++));
        std::vector<std::string_view> views(pieces.begin(), pieces.end());
        gui_.append_output(views);
        frame();
        ASSERT_EQ(rebuilt_output(), gui_.output.view()) << "round " << round;
    }
    EXPECT_GT(std::count_if(updates_.begin(), updates_.end(),
                            [](const Update& update) { return update.output.removed_front > 0; }),
              0);
    gui_.output.clear();  // a new operation starts
    gui_.append_output("again\n");
    frame();
    EXPECT_EQ(rebuilt_output(), "again\n");
}

TEST_F(AccessibilityPublisher, ControlsCrossOnceAndThenOnlyWhatChanged) {
    frame();
    frame();
    ASSERT_FALSE(updates_.empty());
    const Update& first = updates_.front();
    for (const char* name : {"Generate Script", "Update System", "System Info"}) {
        const Node* button = published(Role::PushButton, name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->states.sensitive && button->states.focusable) << name;
    }
    EXPECT_EQ(first.order.size(), first.changed.size());
    const size_t after_settling = updates_.size();
    frame();
    EXPECT_EQ(updates_.size(), after_settling) << "an unchanged frame published something";

    gui_.busy = true;
    frame();
    ASSERT_EQ(updates_.size(), after_settling + 1);
    const Update& busy = updates_.back();
    EXPECT_TRUE(busy.order.empty());
    EXPECT_TRUE(busy.removed.empty());
    for (const Node& node : busy.changed)
        EXPECT_TRUE(node.role == Role::Frame || node.role == Role::PushButton ||
                    node.role == Role::MenuItem)
            << node.name;
    EXPECT_TRUE(published(Role::Frame, "Solvane")->states.busy);
    EXPECT_FALSE(published(Role::PushButton, "Generate Script")->states.sensitive);
    gui_.busy = false;
}

}  // namespace
