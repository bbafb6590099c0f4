// The window runner, the only code that talks to SDL and OpenGL: it opens the window, prepares
// ImGui (fonts, logo texture, saved theme), creates the Gui and paces the frames.
#include "gui/window/window.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "gui/accessibility/bridge.h"
#include "gui/frame.h"
#include "gui/gui.h"
#include "gui/text/font_texture.h"
#include "gui/text/fonts.h"
#include "gui/text/glyph_fallback.h"
#include "gui/views/theme.h"
#include "gui/views/theme_config.h"
#include "gui/widgets/imgui_wipe.h"
#include "gui/widgets/logo.h"
#include "gui/window/accessibility_publisher.h"
#include "gui/window/clipboard.h"
#include "gui/window/control_dump.h"
#include "gui/window/frame_settling.h"
#include "gui/window/keyboard_focus.h"
#include "gui/window/lost_display.h"
#include "gui/window/session_bus.h"
#include "gui/window/termination_signals.h"
#include "gui/window/x11_window.h"
#include "gui/window/xkb_keymap_guard.h"
#include "platform/paths.h"

namespace gui {
namespace {

// Input reaches ImGui one frame after its event (a click is a press in one frame and a release in
// the next); the frames that follow are drawn while the layout settles.
constexpr int frames_after_input = 3;

template <class F>
class ScopeExit {
  public:
    explicit ScopeExit(F action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    F action_;
};

platform::Status sdl_failure(std::string_view what) {
    return platform::fail(std::string(what) + ": " + SDL_GetError());
}

GLuint upload_texture(const RgbaImage& image) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    return texture;
}

// Records what the frame update needs to know about this frame's events beyond ImGui's input.
class InputGatherer {
  public:
    explicit InputGatherer(Uint32 termination_event) : termination_event_(termination_event) {}

    void add(const SDL_Event& event, FrameInput& input) {
        if (termination_event_ != 0 && event.type == termination_event_) {
            input.close_requested = true;
            input.termination_requested = true;
            return;
        }
        switch (event.type) {
            case SDL_QUIT:
                input.close_requested = true;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) input.close_requested = true;
                break;
            case SDL_TEXTEDITING:
                // An empty composition means the input method dropped it.
                if (event.edit.text[0] != '\0')
                    input.typing.push_back({TypingEvent::Kind::PreEdit, event.edit.text});
                else if (composing_)
                    input.typing.push_back({TypingEvent::Kind::Dropped, {}});
                composing_ = event.edit.text[0] != '\0';
                break;
            case SDL_TEXTINPUT:
                input.typing.push_back(
                    {composing_ ? TypingEvent::Kind::Commit : TypingEvent::Kind::Text,
                     event.text.text});
                composing_ = false;
                break;
            case SDL_KEYDOWN:
                add_key(event.key.keysym, input);
                break;
            default:
                break;
        }
    }

  private:
    static void add_key(const SDL_Keysym& key, FrameInput& input) {
        const bool ctrl = key.mod & KMOD_CTRL, shift = key.mod & KMOD_SHIFT;
        const bool alt = key.mod & KMOD_ALT;
        if (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) input.enter_pressed = true;
        if (key.sym == SDLK_ESCAPE) input.escape_pressed = true;
        if (key.sym == SDLK_SPACE) input.space_pressed = true;
        if (key.sym == SDLK_TAB && !ctrl && !alt) input.focus_steps += shift ? -1 : 1;
        if ((ctrl && key.sym == SDLK_v) || (shift && key.sym == SDLK_INSERT))
            input.typing.push_back({TypingEvent::Kind::Paste, {}});
    }

    Uint32 termination_event_;
    bool composing_ = false;
};

// ImGui's SDL backend records only whether a key is down when a frame starts, so a key pressed and
// released between two frames would go unseen: its release waits for the next frame. So do the
// events after a Tab, which act on the focus that the Tab moves at the end of its frame.
class EventBatch {
  public:
    bool belongs_to_next_frame(const SDL_Event& event) const {
        if (after_tab_) return true;
        return event.type == SDL_KEYUP && std::find(pressed_.begin(), pressed_.end(),
                                                    event.key.keysym.scancode) != pressed_.end();
    }
    void add(const SDL_Event& event) {
        if (event.type != SDL_KEYDOWN) return;
        pressed_.push_back(event.key.keysym.scancode);
        if (event.key.keysym.sym == SDLK_TAB) after_tab_ = true;
    }
    void clear() {
        pressed_.clear();
        after_tab_ = false;
    }

  private:
    std::vector<SDL_Scancode> pressed_;
    bool after_tab_ = false;
};

// The SDL backend of this ImGui takes the pointer from the global mouse state, which misses moves
// that come without raw motion events; the window's own mouse state has them.
void correct_pointer(SDL_Window* window) {
    if (SDL_GetMouseFocus() != window) return;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

// SDL knows no desktop scale on X11: there the window is `scale` times its logical size, and ImGui
// lays out in logical points that are drawn `scale` times larger.
void apply_desktop_scale(float scale) {
    if (scale == 1.0f) return;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
    io.DisplayFramebufferScale =
        ImVec2(io.DisplayFramebufferScale.x * scale, io.DisplayFramebufferScale.y * scale);
    if (ImGui::IsMousePosValid(&io.MousePos))
        io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
}

// Text input (SDL's text events, and an input method's hold on the keys) is on exactly while the
// window takes typed text: while the authorization dialog is open, or a text field has the
// keyboard. Elsewhere the keys are only keys, so an input method cannot take Space or Enter from
// a focused button. SDL turns text input on once, when it starts, and on Wayland only if a keyboard
// is there then: a keyboard that appeared later (Bluetooth, a KVM switch, a dock) typed nothing.
// Kept on by the window while typed text is wanted, text input is on for every keyboard that comes:
// SDL enables it again in its Wayland driver whenever a keyboard enters the window. Called after
// each frame with whether the frame took typed text; turned off, SDL drops the text still queued,
// which nothing would take.
void keep_text_input(bool wanted) {
    if (wanted && !SDL_IsTextInputActive()) SDL_StartTextInput();
    if (!wanted && SDL_IsTextInputActive()) SDL_StopTextInput();
}

// Idle: sleeps until something happens. On Wayland SDL's wait does not end for a lost
// compositor, so it wakes once a second to look at the connection.
bool wait_for_event(SDL_Event& event, const WaylandConnection& wayland) {
    if (!wayland.watched()) return SDL_WaitEvent(&event) != 0;
    // Nothing tells a timeout from a failure of SDL's wait: both end in a look at the connection.
    for (;;) {
        if (SDL_WaitEventTimeout(&event, 1000)) return true;
        if (wayland.lost()) end_for_lost_display();
    }
}

// The SDL backend takes the modifiers from SDL's state after every event already pumped, so keys
// that arrive together (a busy or stopped window, Ctrl+V typed by a password manager) would lose
// them: Ctrl is released in that state before V is seen. A key's modifiers are those it came with.
void keep_the_keys_own_modifiers(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return;
    ImGuiIO& io = ImGui::GetIO();
    const Uint16 mod = event.key.keysym.mod;
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
}

// A request from an assistive technology ends the event loop's wait like any event.
std::atomic<Uint32> accessibility_event{0};
void wake_for_accessibility(void*) {
    SDL_Event event{};
    event.type = accessibility_event;
    SDL_PushEvent(&event);
}

std::unique_ptr<AccessibilityPublisher> start_accessibility() {
    auto directory = platform::executable_directory();
    if (!directory) return nullptr;
    accessibility_event = SDL_RegisterEvents(1);
    return AccessibilityPublisher::start(
        *directory + "/../lib/solvane/" + accessibility::module_file_name, "Solvane",
        SOLVANE_VERSION, wake_for_accessibility);
}

platform::Status run_frames(SDL_Window* window, float desktop_scale, Gui& gui,
                            WipingClipboard& clipboard, GlyphFallback& glyph_fallback,
                            Uint32 termination_event, std::string_view title,
                            ControlDump* control_dump) {
    const WaylandConnection wayland(window);
    InputGatherer gatherer(termination_event);
    FrameSettling settling;
    int frames_to_draw = frames_after_input;
    std::optional<std::chrono::milliseconds> repaint;
    EventBatch batch;
    std::optional<SDL_Event> held_back;
    // Loaded once the first frame is on the screen: its libraries take milliseconds to load.
    std::unique_ptr<AccessibilityPublisher> accessibility;
    bool first_frame = true;
    for (;;) {
        FrameInput input;
        SDL_Event event;
        bool have_event;
        if (held_back) {
            event = *held_back;
            held_back.reset();
            have_event = true;
        } else if (frames_to_draw > 0) {
            have_event = SDL_PollEvent(&event);
        } else if (repaint) {
            have_event = SDL_WaitEventTimeout(&event, static_cast<int>(repaint->count()));
        } else {
            if (!wait_for_event(event, wayland)) return sdl_failure("The event loop failed");
            have_event = true;
        }
        batch.clear();
        while (have_event) {
            if (batch.belongs_to_next_frame(event)) {
                held_back = event;
                break;
            }
            batch.add(event);
            // Typed text reaches ImGui through the frame input only (gui/widgets/password_field.h).
            if (event.type != SDL_TEXTINPUT) ImGui_ImplSDL2_ProcessEvent(&event);
            keep_the_keys_own_modifiers(event);
            gatherer.add(event, input);
            frames_to_draw = frames_after_input;
            // A lost Wayland connection shows after a pump: SDL met its error and goes on
            // without it, and may not run out of events.
            if (wayland.lost()) end_for_lost_display();
            have_event = SDL_PollEvent(&event);
        }
        if (wayland.lost()) end_for_lost_display();

        if (accessibility) {
            const AccessibilityRequests requests = accessibility->take_requests();
            if (requests.activate) ImGui::ActivateItem(*requests.activate);
            input.focus_target = requests.focus;
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        correct_pointer(window);
        apply_desktop_scale(desktop_scale);
        feed_activation(ImGui::GetIO(), input.space_pressed, input.enter_pressed);
        ImGui::NewFrame();
        WindowCommands commands;
        gui.update(input, commands);
        if (accessibility) {
            FrameState frame{.title = title,
                             .scale = desktop_scale,
                             .busy = gui.busy,
                             .active = SDL_GetKeyboardFocus() == window,
                             .output = &gui.output};
            SDL_GetWindowPosition(window, &frame.x, &frame.y);
            accessibility->publish(frame);
        }
        if (control_dump) control_dump->take(desktop_scale);
        clipboard.forget();
        ImGui::Render();
        keep_text_input(commands.typed_text_taken() || ImGui::GetIO().WantTextInput);

        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(window, &width, &height);
        glViewport(0, 0, width, height);
        // The clear paints the panels' background, so the window-sized panel paints none: a
        // software renderer spends a good part of a frame blending one more layer of the window.
        const ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        glClearColor(background.x, background.y, background.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (wayland.lost()) end_for_lost_display();
        SDL_GL_SwapWindow(window);
        glyph_fallback.between_frames(gui.missing_glyphs.take_new());
        if (std::exchange(first_frame, false)) accessibility = start_accessibility();

        const bool closing =
            commands.close_requested() || (input.close_requested && !commands.close_cancelled());
        const std::optional<std::chrono::milliseconds> settle = settling.after_frame();
        if (control_dump && (closing || !settle)) control_dump->write();
        if (closing) return {};
        frames_to_draw = std::max(0, frames_to_draw - 1);
        repaint = commands.repaint_request();
        if (settle && (!repaint || *settle < *repaint)) repaint = settle;
    }
}

float display_scale(SDL_Window* window) {
    int window_width = 0, window_height = 0, drawable_width = 0, drawable_height = 0;
    SDL_GetWindowSize(window, &window_width, &window_height);
    SDL_GL_GetDrawableSize(window, &drawable_width, &drawable_height);
    if (window_width <= 0 || drawable_width <= 0) return 1.0f;
    return std::max(1.0f, static_cast<float>(drawable_width) / static_cast<float>(window_width));
}

}  // namespace

platform::Status run(bool setup) {
    const WindowSettings settings = window_settings(setup);
    const std::string title(settings.title), app_id(settings.app_id);
    auto logo = decode_png(logo_png());
    if (!logo) return platform::fail("The built-in logo is damaged: " + logo.error());

    // SDL reads the window class from the environment only, and only when it starts.
    setenv("SDL_VIDEO_X11_WMCLASS", app_id.c_str(), 1);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", app_id.c_str(), 1);
    // Termination signals become close requests of our own (gui/window/termination_signals.h),
    // which also cover hang-up and wait for a running operation; SDL's handlers would only cover
    // two.
    hold_termination_signals();

    // Creation step, fonts first: they are baked on another thread, for the scale the desktop
    // most likely has, while SDL starts and loads the OpenGL driver, which takes longer. ImGui is
    // left alone on this thread until the baking has ended.
    IMGUI_CHECKVERSION();
    use_wiping_imgui_allocator();
    ImFontAtlas font_atlas;
    ImGui::CreateContext(&font_atlas);
    ScopeExit destroy_imgui([] { ImGui::DestroyContext(); });
    const float baked_scale = likely_desktop_scale();
    std::jthread baking([&font_atlas, baked_scale] { bake_system_fonts(font_atlas, baked_scale); });

    keep_session_bus_from_starting();
    // Before SDL starts: its Wayland driver must find the keymap guard ready.
    prepare_xkb_keymap_guard();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Only drivers that show a window on the desktop; SDL would otherwise fall back to invisible
    // offscreen and dummy drivers. SDL_VIDEODRIVER in the environment still overrides this.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    SDL_SetHint(SDL_HINT_APP_NAME, title.c_str());
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return sdl_failure("Cannot start the window system");
    ScopeExit quit_sdl([] { SDL_Quit(); });
    // A lost X server ends the window in one place, whichever thread meets it first.
    end_on_x11_connection_error();
    const Uint32 termination_event = forward_termination_signals();

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow(
        title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, settings.width,
        settings.height,
        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window) return sdl_failure("Cannot create the window");
    ScopeExit destroy_window([window] { SDL_DestroyWindow(window); });
    // Sizes are logical points; on a scaled X11 desktop the window is that much larger.
    const float desktop_scale = x11_desktop_scale(window);
    auto scaled = [desktop_scale](int points) {
        return static_cast<int>(std::lround(static_cast<float>(points) * desktop_scale));
    };
    SDL_SetWindowSize(window, scaled(settings.width), scaled(settings.height));
    SDL_SetWindowMinimumSize(window, scaled(min_window_width), scaled(min_window_height));
    if (SDL_Surface* icon =
            SDL_CreateRGBSurfaceWithFormatFrom(logo->pixels.data(), logo->width, logo->height, 32,
                                               logo->width * 4, SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
    leave_placement_to_window_manager(window);
    SDL_ShowWindow(window);

    SDL_GLContext gl = SDL_GL_CreateContext(window);
    baking.join();
    if (!gl) return sdl_failure("Cannot create the OpenGL context");
    ScopeExit delete_gl([gl] { SDL_GL_DeleteContext(gl); });
    SDL_GL_MakeCurrent(window, gl);
    // SDL 2.26 waits for a Wayland frame callback in a loop that never ends once the connection
    // has failed (a lost compositor: the window would spin and never see a termination signal
    // again); without a swap interval it does not wait. The loop paces its frames itself.
    const bool on_wayland = std::string_view(SDL_GetCurrentVideoDriver()) == "wayland";
    SDL_GL_SetSwapInterval(on_wayland ? 0 : 1);

    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing of the window is remembered between runs
    io.LogFilename = nullptr;
    if (!ImGui_ImplSDL2_InitForOpenGL(window, gl))
        return platform::fail("Cannot attach to the window");
    enable_keyboard_navigation(io);
    ScopeExit shutdown_sdl_backend([] { ImGui_ImplSDL2_Shutdown(); });
    WipingClipboard clipboard;
    clipboard.install(io, window);
    if (!ImGui_ImplOpenGL3_Init("#version 130"))
        return platform::fail("Cannot set up OpenGL drawing");
    ScopeExit shutdown_gl_backend([] { ImGui_ImplOpenGL3_Shutdown(); });
    // A window scaled otherwise than expected (Xft.dpi above 96, a Wayland output's scale) needs
    // its own glyphs.
    const float scale = display_scale(window) * desktop_scale;
    if (scale != baked_scale) bake_system_fonts(font_atlas, scale);
    create_gl_objects_without_font_texture();
    // Characters the fonts lack get glyphs from other fonts of the desktop as text shows them.
    const Uint32 fonts_baked_event = SDL_RegisterEvents(1);
    GlyphFallback glyph_fallback(upload_font_texture(font_atlas), scale, [fonts_baked_event] {
        SDL_Event event{};
        event.type = fonts_baked_event;  // ends the event loop's wait
        SDL_PushEvent(&event);
    });
    io.FontGlobalScale = 1.0f / scale;

    // Then the logo texture, the saved theme and the Gui.
    const GLuint logo_texture = upload_texture(*logo);
    ScopeExit delete_texture([logo_texture] { glDeleteTextures(1, &logo_texture); });
    auto config_path = theme_config_path();
    std::string theme =
        config_path ? read_theme_config(*config_path) : std::string(default_theme_id);
    apply_theme(theme);

    Gui gui(setup, reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(logo_texture)),
            std::move(theme));
    // Window tests read the controls from a file (test-only, gui/window/control_dump.h).
    const std::unique_ptr<ControlDump> control_dump = ControlDump::from_environment(app_id);
    return run_frames(window, desktop_scale, gui, clipboard, glyph_fallback, termination_event,
                      title, control_dump.get());
}

}  // namespace gui
