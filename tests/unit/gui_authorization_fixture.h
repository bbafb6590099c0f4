#pragma once
// The authorization dialog driven headless through the frame update: scripted typing and keys,
// pointer clicks on its buttons, a fingerprint attempt whose events the test sends, and the text
// each frame showed.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "gui/gui.h"
#include "gui/operations/install.h"
#include "gui/views/dialogs.h"
#include "gui/widgets/imgui_wipe.h"
#include "gui/widgets/password_field.h"
#include "platform/paths.h"
#include "tests/fixtures/headless_imgui.h"

namespace gui_test {

// The window sets this up before it creates its ImGui context; so do the tests.
struct WipingImGuiAllocator {
    WipingImGuiAllocator() { gui::use_wiping_imgui_allocator(); }
};

class AuthorizationDialog : public ::testing::Test {
  protected:
    using Operation = operations::Operation;
    using Event = fingerprint::Event;

    // Key indices the test uses for ImGui's own key handling, as the SDL backend maps scancodes.
    static constexpr int enter_key = 1;
    static constexpr int escape_key = 2;

    AuthorizationDialog() : gui(false, nullptr, "light") {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Enter] = enter_key;
        io.KeyMap[ImGuiKey_Escape] = escape_key;
    }

    ~AuthorizationDialog() override { finish_operation(); }

    // The tests start Install, which must end before it runs anything as root: in a test build
    // there is no application image to stage.
    void SetUp() override {
        auto executable = platform::current_executable();
        ASSERT_TRUE(executable) << executable.error();
        auto directory = platform::parent_path(*executable);
        ASSERT_TRUE(directory);
        const std::string image = operations::payload_image(*directory);
        ASSERT_FALSE(std::filesystem::exists(image)) << image << " would be installed";
    }

    // Gui::authorize, with the attempt it started replaced by one the test feeds. `password` is
    // put into the field before the field takes keyboard focus, as if it had been typed earlier;
    // `focus` false leaves the field without keyboard focus.
    void open(Operation operation, std::string_view password = {}, bool focus = true) {
        gui.authorize(operation);
        replace_attempt();
        if (!password.empty()) gui.password = platform::WipingText(password);
        gui.focus_password = focus;
        // The dialog appears, then the field takes the focus it asked for.
        frame();
        frame();
    }

    void replace_attempt() {
        auto [sender, receiver] = platform::make_channel<Event>();
        attempt_cancelled = std::make_shared<std::atomic<bool>>(false);
        gui.fingerprint_attempt =
            fingerprint::detail::attempt_from(attempt_cancelled, std::move(receiver));
        attempt_events.emplace(std::move(sender));
    }

    // One frame of the whole window with `input`; remembers the text the dialog showed.
    void frame(const gui::FrameInput& input = {}) {
        gui::WindowCommands commands;
        imgui.frame([&] { gui.update(input, commands); });
        shown = drawn_text(gui::authorization_dialog_id);
    }

    void send(Event event) { attempt_events->send(event); }

    // The event is handled after the dialog of the next frame; the dialog then takes a frame to
    // fit what it shows.
    void report(Event event) {
        send(event);
        frame();
        frame();
        frame();
    }

    // Each character as its own text event, all in one frame, as key presses arrive.
    void type(std::string_view text) {
        gui::FrameInput input;
        for (char c : text)
            input.typing.push_back({gui::TypingEvent::Kind::Text, std::string(1, c)});
        frame(input);
    }

    // The key goes both to ImGui's key state and to the frame input, as the runner does it.
    void press(int key) {
        gui::FrameInput input;
        input.enter_pressed = key == enter_key;
        input.escape_pressed = key == escape_key;
        ImGui::GetIO().KeysDown[key] = true;
        frame(input);
        ImGui::GetIO().KeysDown[key] = false;
        frame();
    }

    // Finds the button or field by hovering the dialog until ImGui reports it under the pointer.
    std::optional<ImVec2> locate(const char* label) {
        ImGuiWindow* dialog = ImGui::FindWindowByName(gui::authorization_dialog_id);
        if (!dialog || !dialog->Active) return std::nullopt;
        const ImGuiID wanted = dialog->GetID(label);
        const ImRect area = dialog->Rect();
        for (float y = area.Max.y - 2; y > area.Min.y; y -= 5) {
            for (float x = area.Max.x - 2; x > area.Min.x; x -= 8) {
                imgui.pointer(ImVec2(x, y), false);
                frame();
                if (ImGui::GetCurrentContext()->HoveredId == wanted) return ImVec2(x, y);
            }
        }
        return std::nullopt;
    }

    // Press and release the left button at `point`; the click lands in the releasing frame.
    void click(ImVec2 point) {
        for (bool down : {false, true, false}) {
            imgui.pointer(point, down);
            frame();
        }
        imgui.pointer(ImVec2(0, 0), false);
    }

    void click(const char* label) {
        auto point = locate(label);
        ASSERT_TRUE(point) << label << " is not shown";
        click(*point);
    }

    // Whether the dialog drew `text` in the last frame; blanks draw nothing and are not compared.
    bool shows(std::string_view text) const {
        std::string visible;
        for (char c : text)
            if (c != ' ') visible += c;
        return shown.find(visible) != std::string::npos;
    }

    bool field_focused() {
        ImGuiWindow* dialog = ImGui::FindWindowByName(gui::authorization_dialog_id);
        return dialog && ImGui::GetActiveID() == dialog->GetID(gui::password_field_label);
    }

    // Lets a started operation run to its Finished, so that no worker outlives the test.
    void finish_operation() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (gui.busy && std::chrono::steady_clock::now() < deadline) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The characters of a window's last frame in drawing order, read back from the glyph quads
    // of its draw list (each starts at its glyph's top-left texture corner).
    static std::string drawn_text(const char* window_name) {
        ImGuiWindow* window = ImGui::FindWindowByName(window_name);
        if (!window || !window->Active || window->Hidden) return {};
        std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
            for (const ImFontGlyph& glyph : font->Glyphs)
                if (glyph.Visible) glyphs.emplace(std::pair(glyph.U0, glyph.V0), &glyph);
        const ImVector<ImDrawVert>& vertices = window->DrawList->VtxBuffer;
        std::string text;
        for (int i = 0; i + 3 < vertices.Size; ++i) {
            auto found = glyphs.find(std::pair(vertices[i].uv.x, vertices[i].uv.y));
            if (found == glyphs.end()) continue;
            const ImFontGlyph& glyph = *found->second;
            if (vertices[i + 2].uv.x != glyph.U1 || vertices[i + 2].uv.y != glyph.V1) continue;
            char utf8[5];
            text += ImTextCharToUtf8(utf8, glyph.Codepoint);
            i += 3;
        }
        return text;
    }

    WipingImGuiAllocator allocator;
    HeadlessImGui imgui;
    gui::Gui gui;
    std::optional<platform::Sender<Event>> attempt_events;
    std::shared_ptr<std::atomic<bool>> attempt_cancelled;
    std::string shown;  // what the dialog drew in the last frame, without blanks
};

}  // namespace gui_test
