#pragma once
// The one record that holds all window state, its transitions, and the frame update that draws
// the window from it.
#include <imgui.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/fingerprint/fingerprint.h"
#include "gui/frame.h"
#include "gui/operations/operation.h"
#include "gui/optional_operation.h"
#include "gui/text/missing_glyphs.h"
#include "gui/text/output_text.h"
#include "gui/widgets/output_view.h"
#include "platform/wiping_text.h"

namespace gui {

inline constexpr std::string_view failure_prefix = "Operation failed: ";
inline constexpr std::string_view close_refused_text =
    "Wait for the current operation to finish before closing.";
inline constexpr std::string_view fingerprint_unavailable_notice =
    "Fingerprint authorization unavailable. Enter your password.";
inline constexpr std::string_view using_password_notice =
    "Using password. Keyboard input is active.";
inline constexpr std::string_view wrong_password_notice = "Sorry, try again.";

// Output longer than this after an append is cut back to its last output_keep bytes.
inline constexpr size_t output_limit = 2'000'000;
inline constexpr size_t output_keep = 1'000'000;

inline constexpr std::chrono::milliseconds busy_repaint_interval{50};

struct Gui {
    Gui(bool setup_mode, ImTextureID logo_texture, std::string theme_id);

    ImTextureID logo;
    std::optional<operations::EventReceiver> operation_events;
    std::optional<fingerprint::Attempt> fingerprint_attempt;
    std::string theme;
    OutputText output;
    platform::WipingText password;
    std::optional<std::string> message;
    std::optional<std::string> system_info;
    MissingGlyphs missing_glyphs;  // in the output and the system report, for the window
    std::optional<std::string_view> auth_notice;  // one of the notice texts above
    // The running operation's sudo refused the password typed (see operations::PasswordRefused):
    // when it has finished, the dialog asks again.
    std::optional<operations::PasswordRefused> password_refused;
    bool setup;
    bool busy = false;
    bool focus_password = false;
    bool ime_preedit = false;
    bool fingerprint_waiting = false;
    bool confirm_uninstall = false;
    bool close_after_message = false;
    bool close_when_idle = false;  // a termination signal came while an operation ran
    OptionalOperation message_kind;
    OptionalOperation pending_operation;
    OutputView output_view;  // the output area's layout, scroll and selection

    // One frame: take in what the operation reported, pace repaints, guard closing, draw the
    // panels and at most one dialog. Runs inside ImGui's NewFrame/Render.
    void update(const FrameInput& input, WindowCommands& commands);

    // Transitions that need no drawing.
    void drain_operation_events();
    void handle_operation_event(operations::Event event);
    // Puts `text` into the message dialog. `kind` is the operation whose success the text
    // reports (the dialog then takes that operation's success layout); none for failures and
    // notices.
    void show_message(std::string text, OptionalOperation kind = {});
    // Appends `pieces` in order, each followed by the trim to the output's limit, as though one
    // by one; copies only what the last of those trims keeps.
    void append_output(std::span<const std::string_view> pieces);
    void append_output(std::string_view text) { append_output(std::span(&text, 1)); }
    void guard_close(const FrameInput& input, WindowCommands& commands);
    void authorize(operations::Operation operation);
    void start_authorized(operations::Operation operation, bool fingerprint);
    void drain_fingerprint_events();
    void handle_fingerprint_event(fingerprint::Event event);

    // Drawing.
    float menu_bar(WindowCommands& commands);  // installed mode's top panel; returns its height
    void central_panel(float top, WindowCommands& commands);
    void render(WindowCommands& commands);  // the main view inside the central panel
    void dialogs(const FrameInput& input, WindowCommands& commands);
    void authorization_dialog(const FrameInput& input);
    void credit_row();
};

}  // namespace gui
