// The output area's log view in a headless context: selecting and copying text, following new
// output at the end, and staying put while the user reads further up.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gui/widgets/output_view.h"
#include "tests/unit/gui_main_view_support.h"

namespace {

using gui_test::centre_of;
using gui_test::Script;

// The built-in font: 13 high, every character 7 wide; its lowest glyphs reach one pixel below the
// line, and the area keeps that pixel below the last line.
constexpr float line_height = 13.0f;
constexpr float cell = 7.0f;
constexpr float below_last_line = 1.0f;
const ImVec2 origin(10.0f, 10.0f);

std::string numbered_lines(int first, int count) {
    std::string text;
    char line[32];
    for (int i = first; i < first + count; ++i) {
        std::snprintf(line, sizeof line, "line %03d\n", i);
        text += line;
    }
    return text;
}

class OutputViewTest : public ::testing::Test {
  protected:
    OutputViewTest()
        : script(imgui, [this] {
              ImGui::SetNextWindowPos(ImVec2(0, 0));
              ImGui::SetNextWindowSize(ImVec2(600, 400));
              ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
              ImGui::SetCursorScreenPos(origin);
              view.draw(text, 400, 200, IM_COL32_WHITE);
              ImGui::End();
          }) {}

    // The point in the middle of the height of `line` (in the text's own numbering, scrolled
    // into view), at the boundary before `column`.
    ImVec2 at(int line, int column) const {
        return ImVec2(origin.x + column * cell + 1, origin.y + line * line_height + 6 - scroll());
    }
    ImGuiWindow& area() const { return *gui_test::window_named(gui::output_area_id); }
    float scroll() const {
        ImGuiWindow* window = gui_test::window_named(gui::output_area_id);
        return window ? window->Scroll.y : 0.0f;
    }
    float scroll_max() const { return area().ScrollMax.y; }

    gui_test::HeadlessImGui imgui;
    gui::OutputText text;
    gui::OutputView view;
    Script script;
};

TEST_F(OutputViewTest, DraggedSelectionIsCopiedExactlyByKeyAndByMenu) {
    text =
        "first line\nsecond line with "
        "\xD0\x9F\xD0\xBE\xD0\xBB\xD1\x83\xD1\x87\xD0\xB5\xD0\xBD\xD0\xBE\nthird\n";
    script.frames(2);

    script.drag(at(0, 2), at(1, 6));
    script.ctrl_key('C');
    EXPECT_EQ(script.clipboard, "rst line\nsecond");

    // Four Cyrillic letters are four characters of two bytes each; the context menu copies them.
    script.drag(at(1, 17), at(1, 21));
    script.click(at(1, 18), 1);
    ImGuiWindow* menu = gui_test::window_named("##Popup_");
    ASSERT_NE(menu, nullptr) << "the context menu did not open";
    script.click(
        ImVec2(menu->Pos.x + menu->WindowPadding.x + 10, menu->Pos.y + menu->WindowPadding.y + 5));
    EXPECT_EQ(script.clipboard, "\xD0\x9F\xD0\xBE\xD0\xBB\xD1\x83");
    EXPECT_EQ(gui_test::window_named("##Popup_"), nullptr) << "the menu closes after copying";

    // Backwards, across a line feed.
    script.drag(at(2, 3), at(1, 20));
    script.ctrl_key('C');
    EXPECT_EQ(script.clipboard, "\xD1\x83\xD1\x87\xD0\xB5\xD0\xBD\xD0\xBE\nthi");

    // A double click takes the word; Ctrl+A takes everything.
    script.click(at(0, 8));
    script.click(at(0, 8));
    script.ctrl_key('C');
    EXPECT_EQ(script.clipboard, "line");
    script.ctrl_key('A');
    script.ctrl_key('C');
    EXPECT_EQ(script.clipboard, text.view());
}

TEST_F(OutputViewTest, ASelectionAcrossASoftWrapKeepsTheBlanksOfTheText) {
    // 386 wide: 55 characters a line, so the wrap falls after "words".
    text = std::string(45, 'a') + " words   that wrap\n";
    script.frames(2);
    script.drag(at(0, 40), at(1, 4));
    script.ctrl_key('C');
    EXPECT_EQ(script.clipboard, "aaaaa words   that");
}

TEST_F(OutputViewTest, CopyingNeedsTheFocusAndASelection) {
    text = "one two three\n";
    script.frames(2);
    script.ctrl_key('C');
    EXPECT_EQ(script.clipboard, "") << "nothing is selected";
    script.drag(at(0, 0), at(0, 3));
    script.click(ImVec2(500, 350));  // elsewhere in the host window, which takes the focus
    script.ctrl_key('C');
    EXPECT_EQ(script.clipboard, "");
}

TEST_F(OutputViewTest, FollowsNewOutputAtTheEndAndStaysWhereTheUserScrolled) {
    text = numbered_lines(0, 100);
    script.frames(2);
    EXPECT_EQ(scroll_max(), 100 * line_height + below_last_line - 200);
    EXPECT_EQ(scroll(), scroll_max()) << "a new output is shown from its end";

    text.append(numbered_lines(100, 10));
    script.frame();
    EXPECT_EQ(scroll_max(), 110 * line_height + below_last_line - 200);
    EXPECT_EQ(scroll(), scroll_max()) << "new output is followed in the frame it arrives";

    script.wheel(centre_of(area()), 1.0f);
    const float read_here = scroll();
    EXPECT_LT(read_here, scroll_max());
    for (int more = 0; more < 3; ++more) {
        text.append(numbered_lines(110 + more * 10, 10));
        script.frame();
        EXPECT_EQ(scroll(), read_here) << "output arriving while the user reads stays put";
    }
    EXPECT_FALSE(view.following());

    script.wheel(centre_of(area()), -100.0f);
    script.frame();
    EXPECT_EQ(scroll(), scroll_max());
    EXPECT_TRUE(view.following());
    text.append(numbered_lines(140, 10));
    script.frame();
    EXPECT_EQ(scroll(), 150 * line_height + below_last_line - 200)
        << "back at the end it follows again";
}

TEST_F(OutputViewTest, CuttingTheBeginningKeepsTheSameTextInViewAndSelected) {
    text = numbered_lines(0, 300);
    script.frames(2);
    script.wheel(centre_of(area()), 3.0f);
    script.frame();
    const int top_line = static_cast<int>(scroll() / line_height);
    ASSERT_LT(top_line, 285);
    script.drag(at(top_line + 2, 5), at(top_line + 3, 8));

    text.erase(0, 100 * 9);  // the first hundred lines
    script.frame();
    EXPECT_EQ(static_cast<int>(scroll() / line_height), top_line - 100);
    script.ctrl_key('C');
    EXPECT_EQ(script.clipboard, numbered_lines(top_line + 2, 2).substr(5, 12));

    // A new operation's output starts over: at its end, nothing selected.
    text.clear();
    text.append(numbered_lines(0, 50));
    script.frame();
    EXPECT_TRUE(view.following());
    EXPECT_EQ(scroll(), scroll_max());
    script.clipboard.clear();
    script.ctrl_key('C');
    EXPECT_EQ(script.clipboard, "");
}

TEST_F(OutputViewTest, ShortOutputShrinksTheArea) {
    text = "one\ntwo\n";
    script.frames(2);
    EXPECT_EQ(area().Size.y, 2 * line_height + below_last_line);
    EXPECT_EQ(area().Size.x, 400);
    EXPECT_FALSE(area().ScrollbarY);
}

}  // namespace
