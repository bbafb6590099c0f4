#include "gui/gui.h"

#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "gui/imgui_wipe.h"
#include "platform/channel.h"
#include "platform/free_memory.h"
#include "platform/os_error.h"

namespace gui {

using operations::Operation;

Gui::Gui(bool setup_mode, ImTextureID logo_texture, std::string theme_id)
    : logo(logo_texture), theme(std::move(theme_id)), setup(setup_mode) {}

void Gui::update(const FrameInput& input, WindowCommands& commands) {
    drain_operation_events();
    if (close_when_idle && !busy) return commands.close();
    if (fingerprint_attempt || busy) commands.repaint_within(busy_repaint_interval);
    guard_close(input, commands);
    float top = setup ? 0.0f : menu_bar(commands);
    central_panel(top, commands);
    dialogs(input, commands);
}

void Gui::drain_operation_events() {
    const bool was_running = operation_events.has_value();
    const std::uint64_t dropped_before = output.dropped_front();
    // Only what is queued now, taken in one hand-over; Finished, which drops the receiver, is
    // always the last of them.
    if (operation_events)
        for (operations::Event& event : operation_events->try_recv_all())
            handle_operation_event(std::move(event));
    // Output that was cut off, and once the operation is over the room kept for more of it, goes
    // back to the system; so do the pieces a stalled window caught up on, or the window would
    // keep the peak of the longest flood for the rest of its life.
    const bool finished = was_running && !operation_events;
    if (finished) output.release_spare();
    if (finished || output.dropped_front() != dropped_before) platform::return_free_memory();
}

void Gui::handle_operation_event(operations::Event event) {
    if (auto* output_event = std::get_if<operations::Output>(&event)) {
        append_output(output_event->text);
    } else if (auto* finished = std::get_if<operations::Finished>(&event)) {
        busy = false;
        operation_events.reset();
        if (!finished->result) {
            message_kind.reset();
            message = std::string(failure_prefix) + finished->result.error();
        } else if (finished->operation == Operation::SystemInfo) {
            system_info = std::move(*finished->result);
        } else if (!finished->result->empty()) {
            close_after_message = finished->operation == Operation::Install ||
                                  finished->operation == Operation::Uninstall;
            message_kind = finished->operation;
            message = std::move(*finished->result);
        }
    } else {
        authorize(Operation::PrivilegedUpdate);
    }
}

void Gui::append_output(std::string_view text) {
    output.append(text);
    if (output.size() <= output_limit) return;
    size_t cut = output.size() - output_keep;
    // Never keep half a character: move the cut past continuation bytes.
    while (cut < output.size() && (static_cast<unsigned char>(output[cut]) & 0xC0) == 0x80) ++cut;
    output.erase(0, cut);
}

void Gui::guard_close(const FrameInput& input, WindowCommands& commands) {
    if (!busy || !input.close_requested) return;
    if (input.termination_requested) close_when_idle = true;
    commands.cancel_close();
    message = std::string(close_refused_text);
}

void Gui::authorize(Operation operation) {
    password.clear();
    wipe_imgui_text_copies();
    pending_operation = operation;
    focus_password = true;
    ime_preedit = false;
    fingerprint_waiting = false;
    auth_notice.reset();
    // Assigning over a stored attempt cancels that one before it is released.
    fingerprint_attempt = fingerprint::Attempt::start();
}

void Gui::start_authorized(Operation operation, bool fingerprint) {
    busy = true;
    output.clear();
    platform::WipingText handed_over = std::move(password);
    wipe_imgui_text_copies();  // the field's own copies go with the password
    auto [sender, receiver] = platform::make_channel<operations::Event>();
    operation_events = std::move(receiver);
    try {
        std::thread(operations::perform, operation, std::move(handed_over), fingerprint,
                    std::move(sender))
            .detach();
    } catch (const std::system_error& error) {
        // The thread's copy of the password is wiped with the failed start.
        operation_events.reset();
        busy = false;
        message_kind.reset();
        message = std::string(failure_prefix) +
                  "Cannot start the operation: " + platform::os_error_text(error.code().value());
    }
}

void Gui::drain_fingerprint_events() {
    // Authorized and Unavailable destroy the attempt, which ends the loop.
    while (fingerprint_attempt) {
        auto event = fingerprint_attempt->try_recv();
        if (!event) break;
        handle_fingerprint_event(*event);
    }
}

void Gui::handle_fingerprint_event(fingerprint::Event event) {
    switch (event) {
        case fingerprint::Event::Waiting:
            fingerprint_waiting = true;
            return;
        case fingerprint::Event::Authorized:
            fingerprint_attempt.reset();
            if (OptionalOperation operation = pending_operation.take()) {
                password.clear();
                start_authorized(*operation, true);
            }
            break;
        case fingerprint::Event::Unavailable:
            fingerprint_attempt.reset();
            if (fingerprint_waiting) auth_notice = fingerprint_unavailable_notice;
            break;
    }
    fingerprint_waiting = false;
}

}  // namespace gui
