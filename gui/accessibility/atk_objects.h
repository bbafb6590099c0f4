#pragma once
// The ATK objects that stand for the window's controls on the accessibility thread. One GObject
// type per set of interfaces, as the bridge offers an interface to clients whenever an object
// implements it: a plain control (Component), a window (Component, Window), an actionable control
// (Component, Action), the output (Component, Text), and the application at the root.
#include <atk/atk.h>

#include <string>
#include <vector>

#include "gui/accessibility/bridge.h"

namespace gui::accessibility {

class Tree;

// What an object shows, kept by the tree and read by the object's interface functions.
struct NodeData {
    Node node;
    AtkObject* object = nullptr;
    std::vector<AtkObject*> children;
    Tree* tree = nullptr;
};

// The data behind an object made by create_node_object.
NodeData& node_data(gpointer object);

// A new object for `data`'s role (owned by the caller: one reference).
AtkObject* create_node_object(NodeData& data);

// The root object for the application named `name`.
AtkObject* create_application_object(const char* name, std::vector<AtkObject*>& children);

// The AtkUtil functions the bridge asks for the root and the toolkit, which no toolkit sets here.
void install_util_functions(AtkObject* root, std::string toolkit_name, std::string toolkit_version);

}  // namespace gui::accessibility
