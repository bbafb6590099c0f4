#pragma once
// What the window and the accessibility module loaded at run time hand each other: the window's
// controls as they changed since the last frame, and what assistive technologies asked of them.
// Nothing here knows GLib or ImGui; the module builds its ATK objects from these records on a
// thread of its own.
#include <cstdint>
#include <string>
#include <vector>

namespace gui::accessibility {

enum class Role : std::uint8_t {
    Frame,
    Dialog,
    MenuBar,
    Menu,
    MenuItem,
    RadioMenuItem,
    PushButton,
    Label,
    Output,         // the read-only, multi-line output of the current operation
    PasswordField,  // shows nothing of what is typed into it
};

struct States {
    bool focusable = false;
    bool focused = false;
    bool sensitive = true;
    bool checked = false;
    bool busy = false;    // the frame, while an operation runs
    bool active = false;  // the frame, while the window has the keyboard
    friend bool operator==(const States&, const States&) = default;
};

struct Rect {  // screen pixels
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The frame is always there and has this identity; every other node lies within it.
inline constexpr std::uint32_t frame_id = 1;

struct Node {
    std::uint32_t id = 0;
    std::uint32_t parent = 0;
    Role role = Role::Label;
    std::string name;
    States states;
    Rect rect;
    friend bool operator==(const Node&, const Node&) = default;
};

// The output text's change since the last update: a cut from its beginning, then an append.
struct OutputChange {
    bool replaced = false;  // the whole text was replaced: what follows is all of it
    std::uint64_t removed_front = 0;
    std::string appended;
};

struct Update {
    std::vector<Node> changed;           // new nodes and nodes that differ
    std::vector<std::uint32_t> removed;  // gone since the last update
    std::vector<std::uint32_t> order;    // every node in drawing order, when that changed
    OutputChange output;
    bool empty() const {
        return changed.empty() && removed.empty() && order.empty() && !output.replaced &&
               output.removed_front == 0 && output.appended.empty();
    }
};

struct Request {
    enum class Kind : std::uint8_t { Activate, Focus };
    Kind kind;
    std::uint32_t id;
};

class Bridge {
  public:
    virtual ~Bridge() = default;
    // From the window's thread; returns at once.
    virtual void publish(Update update) = 0;
    // What assistive technologies asked for since the last call, in order.
    virtual std::vector<Request> take_requests() = 0;
};

// The module's entry point: starts the accessibility thread for an application named
// `application`. `wake` is called from that thread whenever a request is queued.
using StartBridge = Bridge* (*)(const char* application, const char* version, void (*wake)(void*),
                                void* wake_context);
inline constexpr const char* start_bridge_symbol = "solvane_accessibility_start";
inline constexpr const char* module_file_name = "libsolvane-accessibility.so";

}  // namespace gui::accessibility
