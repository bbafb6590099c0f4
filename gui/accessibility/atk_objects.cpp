/*
 * Answers ATK's calls about the window's controls from the NodeData that the tree keeps for each
 * object. A call arrives with an object pointer, data_of turns it into the node data, and the
 * function reads the role, states, rectangle or children stored there. Calls that would change
 * something only pass a Request to the tree. GObject types are registered on first use and picked
 * by role, so a role decides which interfaces an object offers. The application root has a type of
 * its own, with a child list in place of node data.
 */
#include "gui/accessibility/atk_objects.h"

#include <algorithm>
#include <utility>

#include "gui/accessibility/atk_tree.h"
#include "gui/accessibility/output_text_access.h"

namespace gui::accessibility {
namespace {

// GObject allocates this struct and treats it as an AtkObject, so `parent` has to stay the first
// field. `data` is borrowed: it is null until create_node_object sets it, and the NodeData must
// keep its address for as long as calls can reach the object.
struct Accessible {
    AtkObject parent;
    NodeData* data;
};
struct AccessibleClass {
    AtkObjectClass parent;
};

// Takes an AtkObject, AtkComponent or AtkAction pointer alike, because a GObject's interface
// pointer is the address of the instance itself.
NodeData& data_of(gpointer object) { return node_data(object); }

// The switch has no default, so a compiler can warn when a new Role is left out; the return after
// it serves only values outside the enumerators.
AtkRole atk_role(Role role) {
    switch (role) {
        case Role::Frame:
            return ATK_ROLE_FRAME;
        case Role::Dialog:
            return ATK_ROLE_DIALOG;
        case Role::MenuBar:
            return ATK_ROLE_MENU_BAR;
        case Role::Menu:
            return ATK_ROLE_MENU;
        case Role::MenuItem:
            return ATK_ROLE_MENU_ITEM;
        case Role::RadioMenuItem:
            return ATK_ROLE_RADIO_MENU_ITEM;
        case Role::PushButton:
            return ATK_ROLE_PUSH_BUTTON;
        case Role::Label:
            return ATK_ROLE_LABEL;
        case Role::Output:
            return ATK_ROLE_TEXT;
        case Role::PasswordField:
            return ATK_ROLE_PASSWORD_TEXT;
    }
    return ATK_ROLE_UNKNOWN;
}

// --- AtkObject -------------------------------------------------------------------------------

gint n_children(AtkObject* object) { return static_cast<gint>(data_of(object).children.size()); }

// The caller receives a reference of its own and must release it. An index that is negative or
// past the end gives null, and the sign is tested first because the cast would turn -1 into a huge
// size.
AtkObject* ref_child(AtkObject* object, gint index) {
    const auto& children = data_of(object).children;
    if (index < 0 || static_cast<size_t>(index) >= children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(children[static_cast<size_t>(index)]));
}

// Gives -1 for an object that is not in the list, which is ATK's value for "no index".
gint index_among(const std::vector<AtkObject*>& children, AtkObject* object) {
    const auto at = std::find(children.begin(), children.end(), object);
    return at == children.end() ? -1 : static_cast<gint>(at - children.begin());
}

// The frame is answered first because its parent is the application object, which has no node in
// the tree to look up. Other nodes are searched for in their parent's current child list, so the
// index follows every reorder.
gint index_in_parent(AtkObject* object) {
    const NodeData& data = data_of(object);
    if (data.node.role == Role::Frame) return 0;
    const NodeData* parent = data.tree->find(data.node.parent);
    return parent ? index_among(parent->children, object) : -1;
}

// Builds a new set on each call, and the caller owns it. A state added here that can change later
// also needs an entry in the tree's notify_states, or clients are not told of the change.
AtkStateSet* ref_state_set(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    const Node& node = data_of(object).node;
    const States& states = node.states;
    for (AtkStateType state : {ATK_STATE_VISIBLE, ATK_STATE_SHOWING})
        atk_state_set_add_state(set, state);
    // ATK has two states for a usable control, and clients may look at either, so one flag sets
    // both.
    if (states.sensitive) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    if (states.focusable) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (states.focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    if (states.busy) atk_state_set_add_state(set, ATK_STATE_BUSY);
    if (states.active) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
    switch (node.role) {
        case Role::Frame:
            atk_state_set_add_state(set, ATK_STATE_RESIZABLE);
            break;
        case Role::Dialog:
            atk_state_set_add_state(set, ATK_STATE_MODAL);
            break;
        case Role::RadioMenuItem:
            atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
            if (states.checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
            break;
        case Role::Output:
            atk_state_set_add_state(set, ATK_STATE_MULTI_LINE);
            atk_state_set_add_state(set, ATK_STATE_READ_ONLY);
            break;
        case Role::PasswordField:
            atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
            atk_state_set_add_state(set, ATK_STATE_EDITABLE);
            break;
        default:
            break;
    }
    return set;
}

// --- AtkComponent ----------------------------------------------------------------------------

void get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                 AtkCoordType coords) {
    // Stored rectangles share one coordinate space, so a relative position is a subtraction of the
    // origin's corner. A control stored at x 130 in a frame at x 100 is reported at 30 for
    // ATK_XY_WINDOW and at 130 for screen coordinates. A parent that is not found also leaves the
    // stored values unchanged.
    const NodeData& data = data_of(component);
    Rect rect = data.node.rect;
    const NodeData* origin = coords == ATK_XY_WINDOW   ? &data.tree->frame()
                             : coords == ATK_XY_PARENT ? data.tree->find(data.node.parent)
                                                       : nullptr;
    if (origin) {
        rect.x -= origin->node.rect.x;
        rect.y -= origin->node.rect.y;
    }
    // Each result pointer is tested because a caller may pass null for a value it does not want.
    if (x) *x = rect.x;
    if (y) *y = rect.y;
    if (width) *width = rect.width;
    if (height) *height = rect.height;
}

// TRUE means that the request was handed over, not that the focus has moved. The focused state
// changes when a later update brings it to the tree.
gboolean grab_focus(AtkComponent* component) {
    const NodeData& data = data_of(component);
    if (!data.node.states.focusable) return FALSE;
    data.tree->request({Request::Kind::Focus, data.node.id});
    return TRUE;
}

// Frames and dialogs are top-level windows, and ATK keeps a separate layer for those.
AtkLayer get_layer(AtkComponent* component) {
    const Role role = data_of(component).node.role;
    return role == Role::Frame || role == Role::Dialog ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

// Fills in only the functions implemented here; the other entries of the interface keep what ATK
// put there.
void component_init(AtkComponentIface* iface) {
    iface->get_extents = get_extents;
    iface->grab_focus = grab_focus;
    iface->get_layer = get_layer;
}

// --- AtkAction -------------------------------------------------------------------------------

gboolean do_action(AtkAction* action, gint index) {
    // Index 0 is the only action, in step with n_actions. An insensitive control refuses it, so a
    // client cannot activate what the user could not click.
    const NodeData& data = data_of(action);
    if (index != 0 || !data.node.states.sensitive) return FALSE;
    data.tree->request({Request::Kind::Activate, data.node.id});
    return TRUE;
}
gint n_actions(AtkAction*) { return 1; }
const gchar* action_name(AtkAction*, gint index) { return index == 0 ? "click" : nullptr; }
const gchar* action_description(AtkAction* action, gint index) {
    if (index != 0) return nullptr;
    return data_of(action).node.role == Role::Menu ? "Opens the menu" : "Carries out the control";
}
const gchar* action_keybinding(AtkAction*, gint) { return nullptr; }

// One function serves both name entries, so the localized name is also the plain "click".
void action_init(AtkActionIface* iface) {
    iface->do_action = do_action;
    iface->get_n_actions = n_actions;
    iface->get_name = action_name;
    iface->get_localized_name = action_name;
    iface->get_description = action_description;
    iface->get_keybinding = action_keybinding;
}

// AtkWindow has signals only (create, activate, ...), which the tree emits for dialogs.
void window_init(AtkWindowIface*) {}

// --- Types -----------------------------------------------------------------------------------

void accessible_class_init(gpointer klass, gpointer) {
    // GObject copies a parent's class struct into each derived class, so the subtypes get these
    // four functions without a class initialiser of their own.
    AtkObjectClass* object_class = ATK_OBJECT_CLASS(klass);
    object_class->get_n_children = n_children;
    object_class->ref_child = ref_child;
    object_class->get_index_in_parent = index_in_parent;
    object_class->ref_state_set = ref_state_set;
}

// The cast goes through void (*)() because a direct cast between unlike function types draws a
// compiler warning. The two null fields are the finalizer and the user data, neither of which is
// needed.
template <class Iface>
GInterfaceInfo interface_info(void (*init)(Iface*)) {
    return {reinterpret_cast<GInterfaceInitFunc>(reinterpret_cast<void (*)()>(init)), nullptr,
            nullptr};
}

// A type name can be registered only once in a process, so the registration sits in the
// initialiser of a static and later calls return the stored type.
GType base_type() {
    static const GType type = [] {
        const GTypeInfo info{sizeof(AccessibleClass),
                             nullptr,
                             nullptr,
                             accessible_class_init,
                             nullptr,
                             nullptr,
                             sizeof(Accessible),
                             0,
                             nullptr,
                             nullptr};
        const GType registered =
            g_type_register_static(ATK_TYPE_OBJECT, "SolvaneAccessible", &info, GTypeFlags{});
        const GInterfaceInfo component = interface_info(component_init);
        // Component is added to the base type, so every subtype inherits it and adds just its own
        // interface.
        g_type_add_interface_static(registered, ATK_TYPE_COMPONENT, &component);
        return registered;
    }();
    return type;
}

// A subtype of the base type with one more interface.
GType subtype(const char* name, GType iface, const GInterfaceInfo& info) {
    // The class and instance sizes equal those of the base type because a subtype adds no fields;
    // GObject rejects sizes smaller than the parent's.
    const GTypeInfo type_info{sizeof(AccessibleClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                              sizeof(Accessible),      0,       nullptr, nullptr};
    const GType registered = g_type_register_static(base_type(), name, &type_info, GTypeFlags{});
    g_type_add_interface_static(registered, iface, &info);
    return registered;
}

// The first call registers all three subtypes, whatever role it asks for. Roles that need no more
// than Component leave the switch and get the base type.
GType type_for(Role role) {
    static const GType window =
        subtype("SolvaneAccessibleWindow", ATK_TYPE_WINDOW, interface_info(window_init));
    static const GType actionable =
        subtype("SolvaneAccessibleAction", ATK_TYPE_ACTION, interface_info(action_init));
    static const GType text =
        subtype("SolvaneAccessibleText", ATK_TYPE_TEXT, interface_info(output_text_init));
    switch (role) {
        case Role::Frame:
        case Role::Dialog:
            return window;
        case Role::Menu:
        case Role::MenuItem:
        case Role::RadioMenuItem:
        case Role::PushButton:
            return actionable;
        case Role::Output:
            return text;
        case Role::MenuBar:
        case Role::Label:
        case Role::PasswordField:  // no Text and no EditableText: nothing typed is readable
            break;
    }
    return base_type();
}

// --- The application -------------------------------------------------------------------------

struct Application {
    // `children` points at a vector owned by the tree, so the root shows additions to it without
    // being told. `parent` must come first here too.
    AtkObject parent;
    std::vector<AtkObject*>* children;
};

gint application_n_children(AtkObject* object) {
    return static_cast<gint>(reinterpret_cast<Application*>(object)->children->size());
}
AtkObject* application_ref_child(AtkObject* object, gint index) {
    const auto& children = *reinterpret_cast<Application*>(object)->children;
    if (index < 0 || static_cast<size_t>(index) >= children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(children[static_cast<size_t>(index)]));
}

// The application object has no NodeData behind it, so it needs its own child functions; node_data
// must not be called on it.
void application_class_init(gpointer klass, gpointer) {
    AtkObjectClass* object_class = ATK_OBJECT_CLASS(klass);
    object_class->get_n_children = application_n_children;
    object_class->ref_child = application_ref_child;
}

// AccessibleClass gives the class size here as well, since this type adds nothing to
// AtkObjectClass either.
GType application_type() {
    static const GType type = [] {
        const GTypeInfo info{sizeof(AccessibleClass),
                             nullptr,
                             nullptr,
                             application_class_init,
                             nullptr,
                             nullptr,
                             sizeof(Application),
                             0,
                             nullptr,
                             nullptr};
        return g_type_register_static(ATK_TYPE_OBJECT, "SolvaneApplication", &info, GTypeFlags{});
    }();
    return type;
}

// --- AtkUtil ---------------------------------------------------------------------------------

struct Toolkit {
    // Keeps the strings alive for the toolkit functions, which return bare pointers into them.
    // `root` is borrowed, with no reference taken.
    AtkObject* root;
    std::string name, version;
};
Toolkit& toolkit() {
    static Toolkit instance;
    return instance;
}
AtkObject* util_root() { return toolkit().root; }
const gchar* util_toolkit_name() { return toolkit().name.c_str(); }
const gchar* util_toolkit_version() { return toolkit().version.c_str(); }

}  // namespace

// Valid only for objects from create_node_object, and only once that function has set the pointer.
NodeData& node_data(gpointer object) { return *reinterpret_cast<Accessible*>(object)->data; }

// The returned pointer and `data.object` stand for the same single reference, so it must be
// released once.
AtkObject* create_node_object(NodeData& data) {
    auto* object = static_cast<Accessible*>(g_object_new(type_for(data.node.role), nullptr));
    // Set before the ATK calls below, because their change notifications can lead a listener back
    // into functions that read the node data.
    object->data = &data;
    AtkObject* atk = ATK_OBJECT(object);
    atk_object_initialize(atk, nullptr);
    atk_object_set_role(atk, atk_role(data.node.role));
    atk_object_set_name(atk, data.node.name.c_str());
    data.object = atk;
    return atk;
}

// The vector is kept by address, so it must outlive the object.
AtkObject* create_application_object(const char* name, std::vector<AtkObject*>& children) {
    auto* object = static_cast<Application*>(g_object_new(application_type(), nullptr));
    object->children = &children;
    AtkObject* atk = ATK_OBJECT(object);
    atk_object_initialize(atk, nullptr);
    atk_object_set_role(atk, ATK_ROLE_APPLICATION);
    atk_object_set_name(atk, name);
    return atk;
}

void install_util_functions(AtkObject* root, std::string toolkit_name,
                            std::string toolkit_version) {
    // Filled in before the functions are installed, so the first call through them already finds
    // the root and the names.
    toolkit() = {root, std::move(toolkit_name), std::move(toolkit_version)};
    // This class reference is never released, which keeps the class, and the functions set in it,
    // in place for the rest of the process.
    auto* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = util_root;
    util->get_toolkit_name = util_toolkit_name;
    util->get_toolkit_version = util_toolkit_version;
}

}  // namespace gui::accessibility
