/*
 * Turns each frame's recorded controls into accessibility nodes and sends the bridge only what
 * differs from the last publication. start loads the module and wraps its bridge; after that,
 * publish takes a snapshot, reports vanished and changed nodes, and adds the order and the output
 * where they differ. The published_ map, its order and the output counters mirror what the bridge
 * was given, so they must change together with the update being filled. Requests travel the other
 * way, through take_requests.
 */
#include "gui/window/accessibility_publisher.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "gui/window/control_registry.h"
#include "gui/window/keyboard_focus.h"
#include "gui/window/session_bus.h"

namespace gui {
namespace {

using accessibility::Node;

accessibility::Rect on_screen(const ImRect& rect, const FrameState& frame) {
    auto pixels = [&frame](float points) {
        return static_cast<int>(std::lround(points * frame.scale));
    };
    return {frame.x + pixels(rect.Min.x), frame.y + pixels(rect.Min.y), pixels(rect.GetWidth()),
            pixels(rect.GetHeight())};
}

// The frame node comes first, with parent 0, and controls without a container become its children,
// so the order published later starts with the frame.
std::vector<Node> snapshot(const FrameState& frame) {
    std::vector<Node> nodes;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    nodes.push_back({accessibility::frame_id,
                     0,
                     ControlRole::Frame,
                     std::string(frame.title),
                     {.busy = frame.busy, .active = frame.active},
                     on_screen(ImRect(0, 0, size.x, size.y), frame)});
    for (const Control& control : frame_controls().controls)
        nodes.push_back({control.id,
                         control.container ? control.container : accessibility::frame_id,
                         control.role,
                         control.name,
                         {.focusable = control.focusable,
                          .focused = holds_keyboard_focus(control),
                          .sensitive = control.sensitive,
                          .checked = control.checked},
                         on_screen(control.rect, frame)});
    return nodes;
}

}  // namespace

bool accessibility_bus_possible() {
    if (const char* off = ::getenv("NO_AT_BRIDGE"); off && std::string_view(off) == "1")
        return false;
    return ::getenv("AT_SPI_BUS_ADDRESS") || session_bus_may_exist();
}

std::unique_ptr<AccessibilityPublisher> AccessibilityPublisher::start(
    const std::string& module_path, std::string_view application, std::string_view version,
    void (*wake)(void*)) {
    if (!accessibility_bus_possible()) return nullptr;
    // Never unloaded: at exit the module's thread may still wait for the bus.
    void* module = ::dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    const auto start_bridge = reinterpret_cast<accessibility::StartBridge>(
        ::dlsym(module, accessibility::start_bridge_symbol));
    if (!start_bridge) return nullptr;
    // The views need not end in a null byte, so temporary strings supply the C strings; these last
    // only until the call returns.
    accessibility::Bridge* bridge =
        start_bridge(std::string(application).c_str(), std::string(version).c_str(), wake, nullptr);
    if (!bridge) return nullptr;
    return std::make_unique<AccessibilityPublisher>(bridge);
}

// Takes ownership of `bridge`, which is deleted with the publisher.
AccessibilityPublisher::AccessibilityPublisher(accessibility::Bridge* bridge) : bridge_(bridge) {}

AccessibilityPublisher::~AccessibilityPublisher() = default;

AccessibilityRequests AccessibilityPublisher::take_requests() {
    AccessibilityRequests requests;
    // Of several requests of one kind the last one wins; one activation and one focus request can
    // be returned together.
    for (const accessibility::Request& request : bridge_->take_requests()) {
        if (request.kind == accessibility::Request::Kind::Activate)
            requests.activate = request.id;
        else
            requests.focus = request.id;
    }
    return requests;
}

void AccessibilityPublisher::publish(const FrameState& frame) {
    accessibility::Update update;
    std::vector<Node> nodes = snapshot(frame);
    std::vector<std::uint32_t> order;
    order.reserve(nodes.size());
    for (const Node& node : nodes) order.push_back(node.id);
    for (const auto& [id, node] : published_)
        if (std::find(order.begin(), order.end(), id) == order.end()) update.removed.push_back(id);
    // Erased only after the search, since erasing inside the loop over published_ would invalidate
    // the iterator it stands on.
    for (std::uint32_t id : update.removed) published_.erase(id);
    bool moved = false;  // a node that went to another parent: the module rebuilds the children
    for (Node& node : nodes) {
        auto at = published_.find(node.id);
        if (at != published_.end() && at->second == node) continue;
        moved = moved || (at != published_.end() && at->second.parent != node.parent);
        // Copied, because the node itself is moved into published_ next.
        update.changed.push_back(node);
        published_.insert_or_assign(node.id, std::move(node));
    }
    // A node can change its parent while the list of ids stays the same, so a move sends the order
    // as well.
    if (moved || order != published_order_) {
        update.order = order;
        published_order_ = std::move(order);
    }

    if (frame.output) {
        const OutputText& output = *frame.output;
        const std::uint64_t front = output.dropped_front(), end = front + output.size();
        accessibility::OutputChange& change = update.output;
        if (output.replacements() != output_replacements_) {
            // Offsets from before a replacement do not compare with the new ones, so the whole
            // text is sent.
            change.replaced = true;
            change.appended = output.view();
            output_replacements_ = output.replacements();
        } else {
            // Say bytes 100 to 500 were published and the output now holds 200 to 650: 100 bytes
            // left the front, and the 150 from offset 300 of the view are new. If the front has
            // passed output_end_, at 600 say, all 400 published bytes are removed and the whole
            // view is new.
            change.removed_front = std::min(front, output_end_) - output_front_;
            const std::uint64_t new_from = std::max(output_end_, front);
            change.appended = output.view().substr(static_cast<size_t>(new_from - front));
        }
        output_front_ = front;
        output_end_ = end;
    }
    if (!update.empty()) bridge_->publish(std::move(update));
}

}  // namespace gui
