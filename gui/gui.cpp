#include "gui/gui.h"

#include <algorithm>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "gui/text/fonts.h"
#include "gui/widgets/imgui_wipe.h"
#include "gui/window/keyboard_focus.h"
#include "platform/channel.h"
#include "platform/free_memory.h"
#include "platform/os_error.h"

namespace gui {
namespace {

// What a frame takes in only after the window stopped drawing for a while: about a third of a
// second of the fastest flood the readers deliver.
constexpr size_t backlog_intake = 16 * output_limit;

}  // namespace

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
    move_keyboard_focus(input.focus_steps);
    if (input.focus_target) move_keyboard_focus_to(*input.focus_target);
    settle_keyboard_focus();
}

void Gui::drain_operation_events() {
    if (!operation_events) return;
    // Only what is queued now, taken in one hand-over; Finished, which drops the receiver, is
    // always the last of them.
    std::deque<operations::Event> queued = operation_events->try_recv_all();
    size_t taken = 0;
    // Pieces of output in a row are appended together: in a flood most of them would be cut off
    // again within the same frame.
    std::vector<std::string_view> pieces;
    for (operations::Event& event : queued) {
        if (auto* piece = std::get_if<operations::Output>(&event)) {
            taken += piece->text.size();
            pieces.push_back(piece->text);
            continue;
        }
        append_output(pieces);
        pieces.clear();
        handle_operation_event(std::move(event));
    }
    append_output(pieces);
    queued.clear();
    // Memory goes back to the system once the operation is over (with the output's spare room),
    // and after a frame that took in a backlog, which only a window that had fallen behind has:
    // otherwise it would keep the peak of its longest flood for the rest of its life. Frames that
    // keep up keep the heap they reuse, also in a flood that brings megabytes each frame: giving
    // those back and faulting them in again would cost each such frame more than its drawing.
    const bool finished = !operation_events;
    if (finished) output.release_spare();
    if (finished || taken > backlog_intake) platform::return_free_memory();
}

void Gui::handle_operation_event(operations::Event event) {
    if (auto* output_event = std::get_if<operations::Output>(&event)) {
        append_output(output_event->text);
    } else if (auto* refused = std::get_if<operations::PasswordRefused>(&event)) {
        password_refused = *refused;
    } else if (auto* finished = std::get_if<operations::Finished>(&event)) {
        busy = false;
        operation_events.reset();
        if (auto asked_again = std::exchange(password_refused, std::nullopt)) {
            authorize(finished->operation);
            if (asked_again->wrong_password) auth_notice = wrong_password_notice;
        } else if (!finished->result) {
            show_message(std::string(failure_prefix) + finished->result.error());
        } else if (finished->operation == Operation::SystemInfo) {
            system_info = std::move(*finished->result);
            if (ImGui::GetCurrentContext())
                missing_glyphs.notice(*system_info, font(TextStyle::Body));
        } else if (!finished->result->empty()) {
            close_after_message = finished->operation == Operation::Install ||
                                  finished->operation == Operation::Uninstall;
            show_message(std::move(*finished->result), finished->operation);
        }
    } else {
        authorize(Operation::PrivilegedUpdate);
    }
}

void Gui::show_message(std::string text, OptionalOperation kind) {
    message = std::move(text);
    message_kind = kind;
}

void Gui::append_output(std::span<const std::string_view> pieces) {
    // Positions count through the text and on through the pieces, as though they were one text.
    // Each cut only moves where the kept text begins, so where it ends up follows from the sizes
    // and from the bytes at the cuts; then only what stays is copied.
    // Without an ImGui context (transitions driven alone) there are no fonts to lack glyphs.
    if (ImGui::GetCurrentContext())
        for (std::string_view piece : pieces)
            missing_glyphs.notice(piece, font(TextStyle::Monospace));
    const size_t old_size = output.size();
    size_t begin = 0, end = old_size;
    size_t looked_at = 0, looked_at_start = old_size;  // the piece holding the latest cut
    auto byte_at = [&](size_t position) {
        if (position < old_size) return static_cast<unsigned char>(output[position]);
        while (position - looked_at_start >= pieces[looked_at].size())
            looked_at_start += pieces[looked_at++].size();
        return static_cast<unsigned char>(pieces[looked_at][position - looked_at_start]);
    };
    for (std::string_view piece : pieces) {
        end += piece.size();
        if (end - begin <= output_limit) continue;
        begin = end - output_keep;
        // Never keep half a character: move the cut past continuation bytes.
        while (begin < end && (byte_at(begin) & 0xC0) == 0x80) ++begin;
    }
    if (begin <= old_size) {
        output.erase(0, begin);
        for (std::string_view piece : pieces) output.append(piece);
        return;
    }
    output.erase(0, old_size);
    output.skip(begin - old_size);
    size_t start = old_size;
    for (std::string_view piece : pieces) {
        if (start + piece.size() > begin)
            output.append(piece.substr(std::max(begin, start) - start));
        start += piece.size();
    }
}

void Gui::guard_close(const FrameInput& input, WindowCommands& commands) {
    if (!busy || !input.close_requested) return;
    if (input.termination_requested) close_when_idle = true;
    commands.cancel_close();
    // Only the text: a success dialog this notice covers keeps its layout and its closing.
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
        show_message(std::string(failure_prefix) + "Cannot start the operation: " +
                     platform::os_error_text(error.code().value()));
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
