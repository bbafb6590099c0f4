// The main view driven headless through the frame update: what the buttons start, what stays
// usable while an operation runs, the Theme menu and the output area's place.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "gui/gui.h"
#include "gui/views/dialogs.h"
#include "gui/views/main_view.h"
#include "gui/widgets/color.h"
#include "platform/channel.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/unit/gui_main_view_support.h"

namespace {

using fixtures::read_file;

using gui_test::Script;
using gui_test::window_named;
using operations::Operation;
using namespace std::chrono_literals;

// Drives a real gui::Gui through Script, so the tests press controls by position and then read
// Gui's public fields. The positions are worked out from the layout of the last drawn frame, which
// is why frames have to be drawn before the helpers below are used.
class MainViewTest : public ::testing::Test {
  protected:
    // The lambda handed to script captures `this` but first runs when a frame is drawn, after
    // construction has finished.
    explicit MainViewTest(bool setup = false, std::string theme = "light")
        : gui(setup, nullptr, theme), script(imgui, [this] {
              gui::WindowCommands commands;
              gui.update(gui::FrameInput{}, commands);
              // WindowCommands is new in each frame, so a close request is kept here. Otherwise
              // the two frames that end a Script::click would lose it.
              close_requested = close_requested || commands.close_requested();
          }) {}

    // Points the configuration and data directories into a temporary directory before the first
    // frame, so a saved theme lands there and not in the user's own files.
    void SetUp() override {
        auto dir = platform::TempDir::create("/tmp");
        ASSERT_TRUE(dir) << dir.error();
        home.emplace(std::move(*dir));
        setenv("XDG_CONFIG_HOME", (home->path() + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home->path() + "/data").c_str(), 1);
        // content() dereferences what window_named finds, and that only returns windows active in
        // the last frame, so the view must be drawn before a test begins.
        script.frames(2);
    }
    // The environment belongs to the whole process, so these values would otherwise reach tests
    // that run later in it.
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }

    std::string config_file() const { return home->path() + "/config/Merrow/Solvane.conf"; }

    // What the start of an operation leaves behind, with the sending end kept by the test.
    operations::EventSender begin_operation() {
        // No real operation runs. Gui stays busy on the strength of these two fields until the
        // test sends Finished through the returned sender.
        auto [sender, receiver] = platform::make_channel<operations::Event>();
        gui.operation_events = std::move(receiver);
        gui.busy = true;
        return sender;
    }

    // Looked up anew on each call, so positions derived from it follow the current layout. It
    // needs a frame in which the window was active.
    ImGuiWindow& content() const { return *window_named("##content"); }
    // The middle of a full-width button of the installed view, `top` below the content's top.
    ImVec2 installed_button(float top, float height) const {
        return ImVec2(content().Pos.x + content().Size.x / 2, content().Pos.y + top + height / 2);
    }
    // The top is 40 and the height 50, so the pointer goes 65 below the content's top.
    ImVec2 generate_button() const { return installed_button(40, 50); }
    // The top is 40 + 50 + 6 + 15 = 111, so the pointer goes 136 below the content's top.
    ImVec2 update_button() const { return installed_button(40 + 50 + 6 + 15, 50); }
    // Measured from the bottom: the button is 28 high and ends with the content, so its middle is
    // 14 above the end.
    ImVec2 system_info_button() const { return installed_button(content().Size.y - 28, 28); }

    // Opens Settings and, with `theme_menu`, its Theme submenu; returns the innermost menu.
    ImGuiWindow* open_settings(bool theme_menu) {
        // Clicks only when the menu is not yet open, because a click on an open menu's title
        // closes it again. Callers may therefore use this whatever state the menu was left in.
        if (!window_named("##Menu_00")) script.click(ImVec2(30, 12));
        ImGuiWindow* settings = window_named("##Menu_00");
        if (!settings || !theme_menu) return settings;
        // Hovering is enough to open a submenu. The point lies 6 below the window's padding,
        // inside the first entry.
        script.hover(ImVec2(settings->Pos.x + 40, settings->Pos.y + settings->WindowPadding.y + 6));
        script.frame();
        // Null when the submenu did not open, so callers assert on the result before using it.
        return window_named("##Menu_01");
    }

    // The theme entries as drawn: id -> the middle of the entry.
    std::map<ImGuiID, ImVec2> theme_entries(ImGuiWindow& menu) {
        std::map<ImGuiID, ImVec2> found;
        const float x = menu.Pos.x + menu.Size.x / 2;
        // Sweeps in steps of 3. emplace ignores an id it already holds, so the first hit, near the
        // entry's top edge, is the one kept, and adding 5 moves it further inside.
        for (float y = menu.Pos.y; y < menu.Pos.y + menu.Size.y; y += 3.0f) {
            script.hover(ImVec2(x, y));
            // HoveredId is 0 where no item takes the pointer, which leaves out padding and gaps.
            if (ImGuiID id = ImGui::GetCurrentContext()->HoveredId)
                found.emplace(id, ImVec2(x, y + 5));
        }
        return found;
    }

    // Members are built in this order: imgui creates the context that Script's constructor reaches
    // through GetIO, so it must stay ahead of script. Destruction runs in reverse, so the context
    // goes after script and gui.
    gui_test::HeadlessImGui imgui;
    gui::Gui gui;
    bool close_requested = false;
    Script script;
    std::optional<platform::TempDir> home;
};

TEST_F(MainViewTest, WhileBusyTheStartButtonsAndUninstallDoNothingButThemesWork) {
    auto events = begin_operation();
    gui.output.append("Reading package lists...\n");
    for (ImVec2 button : {generate_button(), update_button(), system_info_button()})
        script.click(button);
    EXPECT_TRUE(gui.busy);
    // Starting an operation empties the output, as the System Info test below checks, so text left
    // intact shows that none of the clicks started one.
    EXPECT_EQ(gui.output, "Reading package lists...\n") << "no new operation cleared the output";
    EXPECT_FALSE(gui.system_info);

    ImGuiWindow* settings = open_settings(false);
    ASSERT_NE(settings, nullptr);
    // Aims at the last entry, measured up from the menu's lower edge past its padding.
    script.click(ImVec2(settings->Pos.x + settings->Size.x / 2,
                        settings->Pos.y + settings->Size.y - settings->WindowPadding.y - 16));
    EXPECT_FALSE(gui.confirm_uninstall);
    EXPECT_FALSE(gui.message);

    ImGuiWindow* themes = open_settings(true);
    ASSERT_NE(themes, nullptr);
    const auto entries = theme_entries(*themes);
    // ImGui hashes the whole label, including the part after ## that it does not display, so the
    // same string finds the entry's id.
    const auto dark = entries.find(gui_test::item_id(*themes, "Dark##dark"));
    ASSERT_NE(dark, entries.end());
    script.click(dark->second);
    EXPECT_EQ(gui.theme, "dark");
    EXPECT_EQ(read_file(config_file()), "[appearance]\ntheme=dark\n");
    EXPECT_TRUE(gui.busy);

    // The operation is still the one that was running.
    events.send(operations::Finished{Operation::Update, std::string()});
    // One frame takes the event from the channel. Had a click replaced the receiver, this event
    // would not arrive and busy would stay true.
    script.frame();
    EXPECT_FALSE(gui.busy);
}

TEST_F(MainViewTest, OneThemeEntryIsMarkedAndChoosingItAgainSavesAgain) {
    // Set directly on the field, not through the menu, so nothing has been saved when the file is
    // checked below.
    gui.theme = "dark";
    ImGuiWindow* themes = open_settings(true);
    ASSERT_NE(themes, nullptr);
    const auto entries = theme_entries(*themes);
    std::map<ImGuiID, std::string> expected;
    // The check mark is part of the label and so of the id. A mark on the wrong entry, or on a
    // second one, gives an id that is not in this map.
    for (const char* label : {"Light##light", "\u2713 Dark##dark", "Green Phosphor##green-phosphor",
                              "Amber CRT##amber-crt", "Classic Blue##classic-blue"})
        expected[gui_test::item_id(*themes, label)] = label;
    std::map<ImGuiID, std::string> drawn;
    // Turns ids back into labels so that a failure prints readable names. contains comes first
    // because operator[] alone would add the unknown id to `expected`.
    for (const auto& [id, where] : entries)
        drawn[id] = expected.contains(id) ? expected[id] : "an unexpected item";
    EXPECT_EQ(drawn, expected);

    ASSERT_FALSE(std::ifstream(config_file()).good());
    script.click(entries.at(gui_test::item_id(*themes, "\u2713 Dark##dark")));
    EXPECT_EQ(read_file(config_file()), "[appearance]\ntheme=dark\n");
    // window_named matches part of a name, so this covers both ##Menu_00 and ##Menu_01.
    EXPECT_EQ(window_named("##Menu_0"), nullptr) << "choosing a theme closes the menu";
}

TEST_F(MainViewTest, AChosenThemeIsAppliedEvenWhenItCannotBeSaved) {
    // The configuration directory lies below a regular file.
    std::ofstream(home->path() + "/file") << "x";
    // Creating a directory below a regular file fails even for root, which a directory without
    // write permission would not guarantee.
    setenv("XDG_CONFIG_HOME", (home->path() + "/file/config").c_str(), 1);
    ImGuiWindow* themes = open_settings(true);
    ASSERT_NE(themes, nullptr);
    const auto entries = theme_entries(*themes);
    script.click(entries.at(gui_test::item_id(*themes, "Classic Blue##classic-blue")));
    EXPECT_EQ(gui.theme, "classic-blue");
    // Read from ImGui's live style, so it shows the colours really changed and not just the
    // theme's name.
    const ImVec4 fill = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    EXPECT_EQ(gui::from_imvec4(fill), (gui::Color{0, 20, 92}));
    ASSERT_TRUE(gui.message);
    EXPECT_TRUE(gui.message->starts_with("Cannot save theme: File exists (os error "))
        << *gui.message;
    EXPECT_FALSE(gui.message_kind);
    EXPECT_TRUE(gui_test::HeadlessImGui::drawn(gui::message_dialog_id));
}

TEST_F(MainViewTest, TheOutputAreaAppearsWithOutputAboveTheCreditRow) {
    ImGuiWindow& panel = content();
    const ImGuiID system_info = gui_test::item_id(panel, "System Info");
    script.hover(system_info_button());
    EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId, system_info);
    EXPECT_EQ(window_named(gui::output_area_id), nullptr);

    for (int i = 0; i < 500; ++i)
        gui.output.append("Unpacking libexample (1.2.3) over (1.2.2) ...\n");
    script.frames(2);
    ImGuiWindow* area = window_named(gui::output_area_id);
    ASSERT_NE(area, nullptr);
    // update_button() gives the middle of a button 50 high, so adding 25 reaches its lower edge.
    EXPECT_GT(area->Pos.y, update_button().y + 25);
    // Leaves 52 free at the end of the content: 28 for "System Info" and 24 above it.
    EXPECT_LT(area->Pos.y + area->Size.y, content().Pos.y + content().Size.y - 24 - 28);
    script.hover(system_info_button());
    EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId, system_info)
        << "System Info stays at the bottom";
}

// However short the window, the output keeps five lines in view and "System Info" stays whole:
// the main view scrolls to its end for them.
TEST(MainViewSizes, TheOutputKeepsFiveLinesInViewDownToTheMinimumSize) {
    struct Case {
        ImVec2 size;
        bool busy;
    };
    for (const Case& c : {Case{{420, 300}, false}, Case{{420, 300}, true}, Case{{1270, 300}, false},
                          Case{{600, 400}, true}}) {
        SCOPED_TRACE(testing::Message() << c.size.x << "x" << c.size.y << (c.busy ? " busy" : ""));
        // The display size is fixed when the context is built, so each case makes its own instead
        // of using the fixture, and no layout or scroll position carries over.
        gui_test::HeadlessImGui imgui("light", c.size);
        gui::Gui gui(false, nullptr, "light");
        auto [sender, receiver] = platform::make_channel<operations::Event>();
        if (c.busy) {
            gui.operation_events = std::move(receiver);
            gui.busy = true;
        }
        for (int i = 0; i < 60; ++i) gui.output.append("Setting up libexample (1.2.3) ...\n");
        Script script(imgui, [&] {
            gui::WindowCommands commands;
            gui.update(gui::FrameInput{}, commands);
        });
        // ImGui lays out from sizes measured in the frame before, so content height and scrolling
        // need a few frames to settle.
        script.frames(4);

        const ImGuiWindow& view = *window_named("##content");
        const float view_top = view.Pos.y, view_bottom = view.Pos.y + view.Size.y;
        const ImGuiWindow* area = window_named(gui::output_area_id);
        ASSERT_NE(area, nullptr);
        const float line = gui::font(gui::TextStyle::Monospace)->FontSize;
        EXPECT_GE(area->Size.y, 5 * line);
        EXPECT_GE(area->Pos.y, view_top);
        EXPECT_LE(area->Pos.y + area->Size.y, view_bottom);
        // 14 is half the button's height of 28, so this hits its middle only if the button ends
        // exactly at the view's bottom.
        script.hover(ImVec2(view.Pos.x + 100, view_bottom - 14));
        EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId,
                  gui_test::item_id(*window_named("##content"), "System Info"))
            << "\"System Info\" is not at the bottom of the view";
    }
}

TEST_F(MainViewTest, SystemInfoStartsItsOperationAndShowsTheReport) {
    gui.output.append("old output\n");
    script.click(system_info_button());
    EXPECT_TRUE(gui.busy);
    EXPECT_TRUE(gui.output.empty());
    // The report arrives in a later frame, so the loop keeps drawing. The deadline turns an
    // operation that never ends into a failed assertion instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (gui.busy && std::chrono::steady_clock::now() < deadline) {
        script.frame();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(gui.system_info);
    EXPECT_TRUE(gui.system_info->starts_with("Distribution: ")) << *gui.system_info;
    EXPECT_TRUE(gui_test::HeadlessImGui::drawn(gui::system_info_dialog_id));
}

class SetupViewTest : public MainViewTest {
  protected:
    SetupViewTest() : MainViewTest(true) {}

    // The middle lies 75 from the right edge and 24 + 12 + 16 = 52 above the bottom.
    ImVec2 close_button() const {
        return ImVec2(content().Pos.x + content().Size.x - 75,
                      content().Pos.y + content().Size.y - 24 - 12 - 16);
    }
    // Steps left over half the close button (75), the gap (6) and half of this one (85). With the
    // close button's middle at x 525, this one's is at 359.
    ImVec2 install_button() const {
        return ImVec2(close_button().x - 75 - 6 - 85, close_button().y);
    }
};

TEST_F(SetupViewTest, ButtonsCloseTheWindowOrAskForAuthorization) {
    // The labels depend on whether the application is installed on the machine running the test,
    // so they are asked for, not written out.
    const gui::SetupPrompt prompt = gui::setup_prompt(gui::application_installed());
    // Confirms that both computed points really hit their buttons. Without this, the busy checks
    // below would also pass if the clicks simply missed.
    script.hover(close_button());
    EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId,
              gui_test::item_id(content(), prompt.close_label));
    script.hover(install_button());
    EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId,
              gui_test::item_id(content(), prompt.install_label));

    gui.busy = true;
    script.click(close_button());
    script.click(install_button());
    EXPECT_FALSE(close_requested);
    EXPECT_FALSE(gui.pending_operation);

    gui.busy = false;
    script.click(install_button());
    EXPECT_TRUE(gui.pending_operation == Operation::Install);
    EXPECT_FALSE(close_requested);
    EXPECT_TRUE(gui_test::HeadlessImGui::drawn(gui::authorization_dialog_id));
    // Ends the request by hand, and the two frames redraw the view without it before the next
    // click.
    gui.pending_operation.reset();
    gui.fingerprint_attempt.reset();
    script.frames(2);
    script.click(close_button());
    EXPECT_TRUE(close_requested);
}

// Passes the state in directly, so both wordings are checked on any machine and no ImGui context
// is needed.
TEST(SetupPrompt, TextsFollowTheInstallationState) {
    const gui::SetupPrompt fresh = gui::setup_prompt(false);
    EXPECT_EQ(
        fresh.text,
        "Would you like to set up Solvane?\n\nIf yes, the app will be available like any other "
        "application. To get started, press \"Generate Script\" and then \"Update System\"."
        "\n\nIf no, the setup utility will make no changes to your system.");
    EXPECT_EQ(fresh.install_label, "Yes, Set Up");
    EXPECT_EQ(fresh.close_label, "No, Do Nothing");
    const gui::SetupPrompt replace = gui::setup_prompt(true);
    EXPECT_EQ(
        replace.text,
        "Solvane is already installed on this system.\n\nSelect \"Update Existing Install\" to "
        "replace it with the version included in this setup utility.");
    EXPECT_EQ(replace.install_label, "Update Existing Install");
    EXPECT_EQ(replace.close_label, "Close");
}

}  // namespace
