#pragma once
// The accessibility thread's side of the window: turns the window's updates into ATK objects and
// the signals that tell assistive technologies what changed, and the objects' actions into
// requests for the window.
#include <atk/atk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "gui/accessibility/atk_objects.h"
#include "gui/accessibility/bridge.h"

namespace gui::accessibility {

class Tree {
  public:
    Tree(const char* application, std::function<void(Request)> request);
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    AtkObject* root() const { return root_; }
    void apply(const Update& update);
    void request(Request request) { request_(request); }

    // The output text as published so far, and its length in characters.
    const std::string& output() const { return output_; }
    long output_characters() const { return output_characters_; }
    const NodeData* find(std::uint32_t id) const;
    const NodeData& frame() const { return *nodes_.at(frame_id); }

  private:
    void apply_output(const OutputChange& change, bool announce);
    void add(const Node& node);
    void change(NodeData& data, const Node& node);
    void reorder(const std::vector<std::uint32_t>& order);

    std::function<void(Request)> request_;
    std::vector<AtkObject*> root_children_;
    AtkObject* root_ = nullptr;
    std::unordered_map<std::uint32_t, std::unique_ptr<NodeData>> nodes_;
    std::string output_;
    long output_characters_ = 0;
};

}  // namespace gui::accessibility
