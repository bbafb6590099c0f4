#include "gui/window/x11_clipboard.h"

#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace gui {
namespace {

// As long as SDL waits for the owner of a selection.
constexpr std::chrono::milliseconds owner_patience{1000};

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

xcb_atom_t intern(xcb_connection_t* x, std::string_view name) {
    auto* reply = xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

xcb_window_t selection_owner(xcb_connection_t* x, xcb_atom_t selection) {
    auto* reply = xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, selection), nullptr);
    if (!reply) return XCB_NONE;
    const xcb_window_t owner = reply->owner;
    free(reply);
    return owner;
}

// The owner's answer to the conversion request of `requestor`: the property holding the text,
// or none when it refused or did not answer in time.
xcb_atom_t wait_for_conversion(xcb_connection_t* x, xcb_window_t requestor) {
    const auto deadline = std::chrono::steady_clock::now() + owner_patience;
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
            const bool answer = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                                notify->requestor == requestor;
            const xcb_atom_t property = notify->property;
            free(event);
            if (answer) return property;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (xcb_connection_has_error(x) || left.count() <= 0) return XCB_ATOM_NONE;
        pollfd readable = {xcb_get_file_descriptor(x), POLLIN, 0};
        (void)::poll(&readable, 1, static_cast<int>(left.count()));
    }
}

// Reads and deletes `property` of `window`, hands its bytes to `take` when it holds `type`, and
// wipes the reply before it is freed. Returns the length of the value.
template <class Take>
size_t take_property(xcb_connection_t* x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                     Take take) {
    auto* reply = xcb_get_property_reply(
        x, xcb_get_property(x, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
        nullptr);
    if (!reply) return 0;
    const size_t length = static_cast<size_t>(xcb_get_property_value_length(reply));
    if (reply->type == type && reply->format == 8)
        take(std::string_view(static_cast<const char*>(xcb_get_property_value(reply)), length));
    explicit_bzero(reply, sizeof(*reply) + length);
    free(reply);
    return length;
}

}  // namespace

bool read_x11_clipboard(unsigned long own_window, platform::WipingText& text) {
    Connection connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t* x = connection.get();
    if (xcb_connection_has_error(x)) return false;
    const xcb_atom_t clipboard = intern(x, "CLIPBOARD");
    const xcb_atom_t utf8 = intern(x, "UTF8_STRING");
    const xcb_atom_t property = intern(x, "SOLVANE_PASTE");
    if (clipboard == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE || property == XCB_ATOM_NONE)
        return false;
    const xcb_window_t owner = selection_owner(x, clipboard);
    if (owner == XCB_NONE || owner == own_window) return false;

    // The owner writes the text into a property of a window of our own, which goes with the
    // connection.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t requestor = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(x, requestor, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(x);
    text.clear();
    if (wait_for_conversion(x, requestor) != property) return true;
    const size_t length = take_property(x, requestor, property, utf8,
                                        [&](std::string_view value) { text.append(value); });

    // xcb reads into a buffer inside the connection, where the reply's bytes stay until later
    // bytes overwrite them, and xcb_disconnect frees it as it is. The connection is quiet, so a
    // reply of the same size lands in the same place: zeros of the same length, read back.
    const std::vector<char> zeros(length);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, requestor, property, utf8, 8,
                        static_cast<uint32_t>(length), zeros.data());
    take_property(x, requestor, property, utf8, [](std::string_view) {});
    return true;
}

}  // namespace gui
