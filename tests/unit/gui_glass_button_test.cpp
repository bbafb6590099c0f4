// The glass button: its colours by state, its painted geometry, and its clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/widgets/glass_button.h"
#include "tests/fixtures/headless_imgui.h"

namespace {

using gui::Color;

// Colours are compared as decimal "r,g,b" text, which keeps failure messages readable. This
// overload takes the theme's colour type and the next one a packed vertex colour; both give the
// same format, so a computed colour can be checked against a drawn one.
std::string text(Color c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Red is in the lowest byte, then green and blue. Alpha, in the top byte, is left out, so callers
// that care about it test it separately.
std::string text(ImU32 c) {
    return std::to_string(c & 0xFF) + "," + std::to_string((c >> 8) & 0xFF) + "," +
           std::to_string((c >> 16) & 0xFF);
}

TEST(GuiGlassButton, ColoursOfTheDarkThemeIdleAndPressed) {
    struct Row {
        Color fill;
        bool pressed;
        const char *top, *mid, *shade;
    };
    // Idle, the top is the brightest stop (83 against 70 in the middle). Pressed, the middle is
    // brighter than the top (69 against 65 in red), which makes the button look pushed in.
    const Row rows[] = {
        {{60, 60, 60}, false, "83,83,83", "70,70,70", "58,58,58"},
        {{59, 66, 73}, true, "65,72,78", "69,75,82", "53,59,66"},
    };
    for (const Row& row : rows) {
        const gui::GlassColors colors = gui::glass_colors(row.fill, row.pressed);
        EXPECT_EQ(text(colors.fill), text(row.fill));
        EXPECT_EQ(text(colors.top), row.top);
        EXPECT_EQ(text(colors.mid), row.mid);
        EXPECT_EQ(text(colors.shade), row.shade);
    }
}

const ImVec2 origin(20, 40);
constexpr float width = 180, height = 30;
// The centre of the button, (110, 55). The outside point lies beyond the 400 x 200 window, so it
// hovers nothing in it.
const ImVec2 inside(origin.x + 90, origin.y + 15);
const ImVec2 outside(500, 300);

struct Drawn {
    bool clicked = false;
    std::vector<ImDrawVert> vertices;
};

// One frame with the button at `origin` in a bare window; returns the window's vertices.
Drawn draw_button(gui_test::HeadlessImGui& imgui, bool enabled) {
    Drawn drawn;
    imgui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        // Begin reads the border size, so it is set before and restored right after. Without a
        // border, the window adds no border vertices to the list being examined.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("glass", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleVar();
        ImGui::SetCursorScreenPos(origin);
        drawn.clicked = gui::glass_button("Apply", enabled, width, height);
        ImGui::End();
    });
    ImDrawList* list = ImGui::FindWindowByName("glass")->DrawList;
    // Copied because ImGui rebuilds the draw list in the next frame, while the tests compare
    // results from several frames.
    drawn.vertices.assign(list->VtxBuffer.begin(), list->VtxBuffer.end());
    return drawn;
}

// The eight vertices of the gradient band: left and right at its four heights.
std::vector<ImDrawVert> band(const Drawn& drawn) {
    // Exact comparison works because 26 and 46 are whole numbers a float holds exactly. If no
    // vertex matches, the distance to the end is 0 and the result is empty, which the callers
    // catch by checking for eight vertices.
    auto first = std::find_if(
        drawn.vertices.begin(), drawn.vertices.end(),
        [](const ImDrawVert& v) { return v.pos.x == origin.x + 6 && v.pos.y == origin.y + 6; });
    if (drawn.vertices.end() - first < 8) return {};
    return {first, first + 8};
}

bool has_color(const Drawn& drawn, const char* color) {
    return std::any_of(drawn.vertices.begin(), drawn.vertices.end(), [&](const ImDrawVert& v) {
        // Only opaque vertices count, since the soft edges of ImGui's antialiased shapes carry the
        // same colour with a lower alpha.
        return text(v.col) == color && (v.col >> 24) == 255;
    });
}

TEST(GuiGlassButton, GradientBandAndHighlightGeometry) {
    gui_test::HeadlessImGui imgui("dark");
    imgui.pointer(outside, false);
    Drawn drawn = draw_button(imgui, true);
    auto vertices = band(drawn);
    ASSERT_EQ(vertices.size(), 8u);
    // The band is inset by 6 on each side, so it is 180 - 12 = 168 wide and 30 - 12 = 18 high. Its
    // stops lie at 0, 7.2, 11.7 and 18 below its top edge: top, middle, plain fill and shade.
    const float heights[4] = {0, 0.4f * 18, 0.65f * 18, 18};
    const char* colors[4] = {"83,83,83", "70,70,70", "60,60,60", "58,58,58"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ImDrawVert& left = vertices[2 * i];
        const ImDrawVert& right = vertices[2 * i + 1];
        EXPECT_FLOAT_EQ(left.pos.x, origin.x + 6);
        EXPECT_FLOAT_EQ(right.pos.x - left.pos.x, 168.0f);
        EXPECT_FLOAT_EQ(left.pos.y, origin.y + 6 + heights[i]);
        EXPECT_FLOAT_EQ(right.pos.y, left.pos.y);
        EXPECT_EQ(text(left.col), colors[i]);
        EXPECT_EQ(text(right.col), colors[i]);
    }

    // The highlight line runs from x0 + 9 to x1 - 9 at y0 + 2 in the top colour.
    float line_min = 1e9f, line_max = -1e9f;
    for (const ImDrawVert& v : drawn.vertices) {
        // The band's upper edge has the same colour but starts at y0 + 6, so the limit at y0 + 4
        // keeps it out. What remains runs from x = 29 to 191, which is 162 wide, give or take the
        // line's edges.
        if (text(v.col) != "83,83,83" || (v.col >> 24) != 255 || v.pos.y > origin.y + 4) continue;
        line_min = std::min(line_min, v.pos.x);
        line_max = std::max(line_max, v.pos.x);
    }
    EXPECT_NEAR(line_max - line_min, 162.0f, 1.0f);
    EXPECT_NEAR(line_min, origin.x + 9, 1.0f);
    // Idle border.
    EXPECT_TRUE(has_color(drawn, "69,69,69"));
}

TEST(GuiGlassButton, HoverAndPressChangeFillBorderAndGradient) {
    gui_test::HeadlessImGui imgui("dark");
    imgui.pointer(inside, false);
    draw_button(imgui, true);
    // The first frame only makes the window known to ImGui; the hover shows in the second.
    Drawn hovered = draw_button(imgui, true);
    EXPECT_TRUE(has_color(hovered, "59,62,66"));  // fill
    EXPECT_TRUE(has_color(hovered, "83,83,83"));  // border
    EXPECT_FALSE(has_color(hovered, "60,60,60"));
    EXPECT_FALSE(has_color(hovered, "69,69,69"));

    imgui.pointer(inside, true);
    Drawn pressed = draw_button(imgui, true);
    EXPECT_FALSE(pressed.clicked);
    auto vertices = band(pressed);
    ASSERT_EQ(vertices.size(), 8u);
    // Vertices 0, 2, 4 and 6 are the left ends of the four stops, and the values are those of the
    // pressed row in the colour test.
    EXPECT_EQ(text(vertices[0].col), "65,72,78");
    EXPECT_EQ(text(vertices[2].col), "69,75,82");
    EXPECT_EQ(text(vertices[4].col), "59,66,73");
    EXPECT_EQ(text(vertices[6].col), "53,59,66");

    // The click is reported in the frame of the release, not of the press, and in that frame only.
    imgui.pointer(inside, false);
    Drawn released = draw_button(imgui, true);
    EXPECT_TRUE(released.clicked);
    Drawn after = draw_button(imgui, true);
    EXPECT_FALSE(after.clicked);
}

TEST(GuiGlassButton, DisabledButtonIsFadedAndNeverClicks) {
    gui_test::HeadlessImGui imgui("dark");
    // Two full clicks over the button. The pointer stays inside all the time, so the missing hover
    // fill also shows that a disabled button ignores hovering.
    for (bool down : {false, true, false, true, false}) {
        imgui.pointer(inside, down);
        Drawn drawn = draw_button(imgui, false);
        EXPECT_FALSE(drawn.clicked);
        auto vertices = band(drawn);
        ASSERT_EQ(vertices.size(), 8u);
        // Idle colours faded toward the idle fill 60,60,60.
        EXPECT_EQ(text(vertices[0].col), text(gui::mix({83, 83, 83}, {60, 60, 60}, 0.4f)));
        // This stop is the fill itself, and fading 60,60,60 toward 60,60,60 changes nothing.
        EXPECT_EQ(text(vertices[4].col), "60,60,60");
        EXPECT_FALSE(has_color(drawn, "59,62,66"));
    }
}

}  // namespace
