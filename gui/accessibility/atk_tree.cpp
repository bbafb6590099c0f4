/*
 * Mirrors the window's controls as ATK objects and announces each difference to accessibility
 * clients. The constructor makes the application root and the frame; after that, apply takes one
 * Update at a time. It works in a fixed order: output text, removals, new objects, child order,
 * then the signals for additions and changes. The stored data is updated before the matching
 * signal goes out, because a listener may query the objects from inside it. The tree holds one
 * reference to each object and owns the node data the objects point to.
 */
#include "gui/accessibility/atk_tree.h"

#include <algorithm>
#include <utility>

namespace gui::accessibility {
namespace {

gint index_of(const std::vector<AtkObject*>& children, AtkObject* object) {
    const auto at = std::find(children.begin(), children.end(), object);
    return at == children.end() ? -1 : static_cast<gint>(at - children.begin());
}

// Compares flag by flag, so an update that repeats the same states stays silent. `sensitive`
// appears twice because ATK splits it into two states.
void notify_states(AtkObject* object, const States& before, const States& after) {
    const std::pair<bool States::*, AtkStateType> flags[] = {
        {&States::sensitive, ATK_STATE_SENSITIVE}, {&States::sensitive, ATK_STATE_ENABLED},
        {&States::focusable, ATK_STATE_FOCUSABLE}, {&States::checked, ATK_STATE_CHECKED},
        {&States::busy, ATK_STATE_BUSY},           {&States::active, ATK_STATE_ACTIVE},
        {&States::focused, ATK_STATE_FOCUSED},  // last: its announcement sees the other states
    };
    for (const auto& [flag, state] : flags)
        if (before.*flag != after.*flag) atk_object_notify_state_change(object, state, after.*flag);
}

}  // namespace

Tree::Tree(const char* application, std::function<void(Request)> request)
    : request_(std::move(request)) {
    // The root keeps the address of root_children_, so the frame pushed below appears as its child
    // at once.
    root_ = create_application_object(application, root_children_);
    auto frame = std::make_unique<NodeData>();
    frame->node.id = frame_id;
    frame->node.role = Role::Frame;
    frame->tree = this;
    AtkObject* object = create_node_object(*frame);
    // Set by hand because the application has no id in nodes_, so reorder could not find it as a
    // parent.
    atk_object_set_parent(object, root_);
    root_children_.push_back(object);
    nodes_.emplace(frame_id, std::move(frame));
}

Tree::~Tree() {
    for (auto& [id, data] : nodes_) g_object_unref(data->object);
    g_object_unref(root_);
}

// Nodes are held by unique_ptr, so the pointer survives insertions and stays valid until that node
// is removed.
const NodeData* Tree::find(std::uint32_t id) const {
    const auto at = nodes_.find(id);
    return at == nodes_.end() ? nullptr : at->second.get();
}

void Tree::apply(const Update& update) {
    // Looked up before nodes are added: an output object created by this same update gets no
    // insert signal for text it already has when clients first see it.
    const bool output_shown = std::any_of(nodes_.begin(), nodes_.end(), [](const auto& entry) {
        return entry.second->node.role == Role::Output;
    });
    apply_output(update.output, output_shown);

    for (std::uint32_t id : update.removed) {
        const auto at = nodes_.find(id);
        // Unknown ids are skipped, and the frame stays for the life of the tree.
        if (at == nodes_.end() || id == frame_id) continue;
        AtkObject* object = at->second->object;
        // The parent may have gone earlier in the same list; the object is then only marked
        // defunct. Otherwise the index is taken before the erase and sent after it: removing B
        // from A, B, C reports 1 when two children are left.
        if (auto parent = nodes_.find(at->second->node.parent); parent != nodes_.end()) {
            auto& siblings = parent->second->children;
            const gint index = index_of(siblings, object);
            if (index >= 0) {
                siblings.erase(siblings.begin() + index);
                g_signal_emit_by_name(parent->second->object, "children-changed::remove", index,
                                      object);
            }
        }
        // The notification needs a live object, so the reference is dropped after it, and the node
        // data goes last.
        atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(object);
        nodes_.erase(at);
    }

    std::vector<NodeData*> added;
    for (const Node& node : update.changed) {
        // Only the parent is copied for a known node. The other fields wait for change(), which
        // needs the old values to see what differs.
        if (auto existing = nodes_.find(node.id); existing != nodes_.end()) {
            existing->second->node.parent = node.parent;  // where the order puts it
            continue;
        }
        auto data = std::make_unique<NodeData>();
        data->node = node;
        data->tree = this;
        create_node_object(*data);
        added.push_back(data.get());
        nodes_.emplace(node.id, std::move(data));
    }
    // New objects enter a child list only here, so this has to precede the add signals, which look
    // up their index. An empty order leaves the lists as they are.
    if (!update.order.empty()) reorder(update.order);
    for (NodeData* data : added) {
        const auto parent = nodes_.find(data->node.parent);
        if (parent == nodes_.end()) continue;
        g_signal_emit_by_name(parent->second->object, "children-changed::add",
                              index_of(parent->second->children, data->object), data->object);
        if (data->node.role == Role::Dialog) {
            g_signal_emit_by_name(data->object, "create");
            g_signal_emit_by_name(data->object, "activate");
        }
    }
    // Each id is in nodes_ by now, so at() finds it. A new object already carries its states, and
    // only its focus still needs announcing.
    for (const Node& node : update.changed) {
        NodeData& data = *nodes_.at(node.id);
        if (std::find(added.begin(), added.end(), &data) == added.end())
            change(data, node);
        else if (node.states.focused)
            atk_object_notify_state_change(data.object, ATK_STATE_FOCUSED, TRUE);
    }
}

// The new node is stored first, so a listener that reacts to the name or a state reads current
// values.
void Tree::change(NodeData& data, const Node& node) {
    const Node before = std::exchange(data.node, node);
    if (before.name != node.name) atk_object_set_name(data.object, node.name.c_str());
    notify_states(data.object, before.states, node.states);
}

// Rebuilds every child list from the order; a node missing from it ends up in none. With 7 and 6
// both under 5, the order 5, 7, 6 gives 5 the children 7 and 6.
void Tree::reorder(const std::vector<std::uint32_t>& order) {
    for (auto& [id, data] : nodes_) data->children.clear();
    for (std::uint32_t id : order) {
        const auto node = nodes_.find(id);
        if (node == nodes_.end()) continue;
        const auto parent = nodes_.find(node->second->node.parent);
        if (parent == nodes_.end()) continue;
        AtkObject* object = node->second->object;
        parent->second->children.push_back(object);
        // The parent is set only when it differs, which spares clients a notification on every
        // reorder.
        if (atk_object_get_parent(object) != parent->second->object)
            atk_object_set_parent(object, parent->second->object);
    }
}

void Tree::apply_output(const OutputChange& change, bool announce) {
    auto output_object = [this]() -> AtkObject* {
        for (auto& [id, data] : nodes_)
            if (data->node.role == Role::Output) return data->object;
        return nullptr;
    };
    AtkObject* object = announce ? output_object() : nullptr;
    // Sizes arrive in bytes while ATK counts characters, so both are tracked: a two-byte letter
    // and a line feed are 3 bytes but 2 characters. `bytes` must end on a character boundary for
    // the count to hold. The text is copied before the erase because the signal carries it.
    auto remove = [&](size_t bytes) {
        if (bytes == 0) return;
        const glong characters = g_utf8_strlen(output_.data(), static_cast<gssize>(bytes));
        const std::string removed = output_.substr(0, bytes);
        output_.erase(0, bytes);
        output_characters_ -= characters;
        if (object)
            g_signal_emit_by_name(object, "text-remove", 0, static_cast<gint>(characters),
                                  removed.c_str());
    };
    if (change.replaced) remove(output_.size());
    // Clamped to what is left, so after a replacement, which empties the text, this removes
    // nothing.
    remove(static_cast<size_t>(std::min<std::uint64_t>(change.removed_front, output_.size())));
    if (change.appended.empty()) return;
    // The character count before the append is the insert position. Adding that same 3-byte piece
    // to 5 characters reports position 5 and length 2, and the count becomes 7.
    const glong position = output_characters_;
    const glong characters =
        g_utf8_strlen(change.appended.data(), static_cast<gssize>(change.appended.size()));
    output_ += change.appended;
    output_characters_ += characters;
    if (object)
        g_signal_emit_by_name(object, "text-insert", static_cast<gint>(position),
                              static_cast<gint>(characters), change.appended.c_str());
}

}  // namespace gui::accessibility
