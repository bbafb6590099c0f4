// Keyboard use of the window driven headless through the frame update: the order Tab and
// Shift+Tab visit the controls in, activation with Space and Enter, the menus, and dialogs that
// keep the keyboard to themselves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/views/main_view.h"
#include "gui/widgets/credit_row.h"
#include "gui/window/keyboard_focus.h"
#include "platform/temp.h"
#include "tests/fixtures/headless_imgui.h"

namespace {

using operations::Operation;

const std::string settings = "Settings", generate = "Generate Script", update = "Update System",
                  badge(gui::license_badge_label), system_info = "System Info";

class KeyboardFocus : public ::testing::Test {
  protected:
    explicit KeyboardFocus(bool setup = false) : gui(setup, nullptr, "light") {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Space] = space_key;  // navigation needs it mapped, as the backend does
        gui::enable_keyboard_navigation(io);
    }
    static constexpr int space_key = 1;

    void SetUp() override {
        auto dir = platform::TempDir::create("/tmp");
        ASSERT_TRUE(dir) << dir.error();
        home.emplace(std::move(*dir));
        setenv("XDG_CONFIG_HOME", (home->path() + "/config").c_str(), 1);
        frames(2);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // One frame as the runner draws it.
    void frame(const gui::FrameInput& input = {}) {
        gui::feed_activation(ImGui::GetIO(), input.space_pressed, input.enter_pressed);
        imgui.frame([&] {
            gui::WindowCommands commands;
            gui.update(input, commands);
            close_requested = close_requested || commands.close_requested();
        });
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) frame();
    }
    // A key press and the frames the runner draws after it.
    void press(gui::FrameInput input) {
        frame(input);
        frames(3);
    }
    void tab(int steps = 1) {
        gui::FrameInput input;
        input.focus_steps = steps;
        press(input);
    }
    void space() {
        gui::FrameInput input;
        input.space_pressed = true;
        press(input);
    }
    void enter() {
        gui::FrameInput input;
        input.enter_pressed = true;
        press(input);
    }
    void type(const char* text) {
        gui::FrameInput input;
        input.typing.push_back({gui::TypingEvent::Kind::Text, text});
        press(input);
    }

    // The label of the control that shows the keyboard focus, "" for none.
    static std::string focused() {
        const ImGuiContext& context = *ImGui::GetCurrentContext();
        if (context.NavDisableHighlight || context.NavId == 0) return "";
        std::vector<std::string> labels = {settings,
                                           generate,
                                           update,
                                           badge,
                                           system_info,
                                           "Theme",
                                           std::string(gui::uninstall_entry_label),
                                           "Close",
                                           "Done",
                                           "Cancel",
                                           "Uninstall",
                                           "Authorize",
                                           "##password",
                                           "Yes, Set Up",
                                           "No, Do Nothing",
                                           "Update Existing Install"};
        for (const gui::ThemePalette& palette : gui::theme_palettes())
            for (std::string_view current : {"", "light"})
                labels.push_back(gui::theme_entry_label(palette, current) + "##" +
                                 std::string(palette.id));
        for (ImGuiWindow* window : context.Windows) {
            // Menu bar items live under the bar's own id.
            const ImGuiID menu_bar = ImHashStr("##menubar", 0, window->ID);
            for (const std::string& label : labels)
                if (window->GetID(label.c_str()) == context.NavId ||
                    ImHashStr(label.c_str(), 0, menu_bar) == context.NavId)
                    return label;
        }
        return "unknown control";
    }

    // The controls Tab (or Shift+Tab with `steps` -1) shows focused, one press after another.
    std::vector<std::string> visits(int presses, int steps = 1) {
        std::vector<std::string> seen;
        for (int i = 0; i < presses; ++i) {
            tab(steps);
            seen.push_back(focused());
        }
        return seen;
    }

    gui_test::HeadlessImGui imgui;
    gui::Gui gui;
    std::optional<platform::TempDir> home;
    bool close_requested = false;
};

TEST_F(KeyboardFocus, TabVisitsEveryEnabledControlInOrderAndWrapsAround) {
    struct Case {
        const char* name;
        bool busy;
        int steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"forward", false, 1, {settings, generate, update, badge, system_info, settings}},
        {"backward", false, -1, {system_info, badge, update, generate, settings, system_info}},
        // While an operation runs its start buttons are disabled and out of reach.
        {"busy", true, 1, {settings, badge, settings}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui.busy = c.busy;
        ImGui::GetCurrentContext()->NavId = 0;
        EXPECT_EQ(visits(static_cast<int>(c.expected.size()), c.steps), c.expected);
    }
}

TEST_F(KeyboardFocus, SpaceOrEnterActivatesTheFocusedButtonOnly) {
    for (bool with_space : {true, false}) {
        SCOPED_TRACE(with_space ? "Space" : "Enter");
        gui.busy = false;
        ImGui::GetCurrentContext()->NavId = 0;
        tab(-1);
        ASSERT_EQ(focused(), system_info);
        EXPECT_FALSE(gui.busy) << "focus alone starts nothing";
        with_space ? space() : enter();
        EXPECT_TRUE(gui.busy) << "System Info did not start";
        // Let the report arrive and close its dialog, so the next round starts idle.
        for (int i = 0; i < 200 && !gui.system_info; ++i) frame();
        gui.system_info.reset();
        frames(2);
    }
}

TEST_F(KeyboardFocus, ThemeMenuWorksFromTheKeyboard) {
    tab();
    ASSERT_EQ(focused(), settings);
    space();
    // The open menu takes the keyboard, its first entry first.
    EXPECT_EQ(focused(), "Theme");
    EXPECT_EQ(visits(2),
              (std::vector<std::string>{std::string(gui::uninstall_entry_label), "Theme"}));
    enter();
    EXPECT_EQ(focused(), "\u2713 Light##light");
    EXPECT_EQ(visits(1), std::vector<std::string>{"Dark##dark"});
    enter();
    EXPECT_EQ(gui.theme, "dark");
}

TEST_F(KeyboardFocus, ADialogKeepsTheKeyboardAndLandsOnItsButton) {
    tab(2);
    ASSERT_EQ(focused(), generate);
    gui.message = "Something happened.";
    frames(3);
    EXPECT_EQ(focused(), "Close") << "the dialog's button has the focus as it opens";
    EXPECT_EQ(visits(2), (std::vector<std::string>{"Close", "Close"}));
    enter();
    EXPECT_FALSE(gui.message);
}

TEST_F(KeyboardFocus, AuthorizationDialogTabsBetweenFieldAndEnabledButtons) {
    gui.authorize(Operation::Install);
    frames(3);
    // "Authorize" is disabled while the field is empty.
    EXPECT_EQ(visits(2), (std::vector<std::string>{"Cancel", "##password"}));
    // Tab back into the field makes it take typing at once.
    type("x");
    EXPECT_EQ(gui.password.view(), "x");
    EXPECT_EQ(visits(3), (std::vector<std::string>{"Cancel", "Authorize", "##password"}));
    EXPECT_EQ(visits(2, -1), (std::vector<std::string>{"Authorize", "Cancel"}));
    // Enter on a focused "Cancel" cancels; only Enter in the field authorizes.
    enter();
    EXPECT_FALSE(gui.pending_operation);
    EXPECT_FALSE(gui.busy);
    EXPECT_TRUE(gui.password.empty());
}

// A click leaves ImGui's focus hidden, and ImGui activates only a focus it shows.
void hide_focus_as_a_click_does() { ImGui::GetCurrentContext()->NavDisableHighlight = true; }

TEST_F(KeyboardFocus, EnterReachesTheDefaultButtonOfADialogOpenedByAClick) {
    struct Case {
        const char* name;
        std::function<void(gui::Gui&)> open;
        std::function<bool(const gui::Gui&)> open_still;
    };
    const Case cases[] = {
        {"System Info", [](gui::Gui& g) { g.system_info = "Kernel: 6.1\n"; },
         [](const gui::Gui& g) { return g.system_info.has_value(); }},
        {"licence notice", [](gui::Gui& g) { g.message = std::string(gui::license_notice_text); },
         [](const gui::Gui& g) { return g.message.has_value(); }},
        {"Update Complete",
         [](gui::Gui& g) {
             g.message = "updated";
             g.message_kind = Operation::PrivilegedUpdate;
         },
         [](const gui::Gui& g) { return g.message.has_value(); }},
        // The harmless answer: Enter asks for no password.
        {"uninstall confirmation", [](gui::Gui& g) { g.confirm_uninstall = true; },
         [](const gui::Gui& g) { return g.confirm_uninstall || g.pending_operation; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hide_focus_as_a_click_does();
        c.open(gui);
        frames(3);
        ASSERT_TRUE(c.open_still(gui));
        enter();
        EXPECT_FALSE(c.open_still(gui)) << "Enter did not reach the default button";
        frames(2);
    }
}

TEST_F(KeyboardFocus, ADialogThatReplacesAnotherTakesTheFocus) {
    tab(2);
    gui.message = std::string(gui::close_refused_text);
    frames(3);
    ASSERT_EQ(focused(), "Close");
    // The operation ends under the notice and its success takes the notice's place.
    gui.message = "updated";
    gui.message_kind = Operation::Update;
    frames(2);
    EXPECT_EQ(focused(), "Done");
    enter();
    EXPECT_FALSE(gui.message);
}

TEST_F(KeyboardFocus, ThePasswordFieldKeepsTakingTypingAfterEnterOnNothing) {
    gui.authorize(Operation::PrivilegedUpdate);
    frames(3);
    enter();
    ASSERT_TRUE(gui.pending_operation) << "Enter on an empty password starts nothing";
    type("x");
    EXPECT_EQ(gui.password.view(), "x") << "what was typed after Enter went nowhere";
}

// Whether the last frame drew ImGui's focus ring anywhere, also faded as on a disabled control.
bool ring_drawn() {
    const ImU32 colour_bits = ~IM_COL32_A_MASK;
    const ImU32 ring = ImGui::GetColorU32(ImGuiCol_NavHighlight) & colour_bits;
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (!window->WasActive) continue;
        for (const ImDrawVert& vertex : window->DrawList->VtxBuffer)
            if ((vertex.col & colour_bits) == ring) return true;
    }
    return false;
}

TEST_F(KeyboardFocus, AControlDisabledUnderTheFocusShowsNoRing) {
    tab(3);
    ASSERT_EQ(focused(), update);
    ASSERT_TRUE(ring_drawn());
    space();
    ASSERT_TRUE(gui.busy);
    EXPECT_FALSE(ring_drawn()) << "the ring stayed on the disabled \"Update System\"";
    // Tab starts again from the first control within reach.
    EXPECT_EQ(visits(1), std::vector<std::string>{settings});
}

class SetupKeyboardFocus : public KeyboardFocus {
  protected:
    SetupKeyboardFocus() : KeyboardFocus(true) {}
};

TEST_F(SetupKeyboardFocus, TabFollowsTheButtonsFromLeftToRight) {
    const gui::SetupPrompt prompt = gui::setup_prompt(gui::application_installed());
    const std::vector<std::string> expected = {std::string(prompt.install_label),
                                               std::string(prompt.close_label), badge};
    EXPECT_EQ(visits(3), expected);
    tab(2);
    space();
    EXPECT_TRUE(close_requested) << "Space on the close button closes the window";
}

}  // namespace
