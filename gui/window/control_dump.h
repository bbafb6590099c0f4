#pragma once
// Test-only: the window's controls (gui/window/control_registry.h) written to a file, so that
// window tests find what they click and check by name rather than by place
// (tests/fixtures/control_list.h). Off unless the environment variable SOLVANE_TEST_CONTROLS
// names a directory; then, after each laid-out frame whose list differs from the one last
// written, the window replaces <directory>/<app id>.controls whole: written beside it and renamed,
// so that a reader never sees half a file. A file per program, since the setup utility passes its
// environment on to the installed window it starts.
//
// One line each, fields separated by tabs:
//   window <width> <height> <scale> <pointer x> <pointer y> <clicks>
//   <role> <name> <container> <left> <top> <right> <bottom> <states>      (a line per control)
// Sizes and places are in the window's logical points, <scale> pixels each. Both pointer fields
// are "-" while the pointer is outside the window; <clicks> counts the releases of the left button
// the window has seen. The controls are those of the frame, in drawing order;
// <container> names the dialog or menu a control lies in (empty for the window and its menu bar);
// <states> lists "focused", "disabled" and "checked" as they apply, separated by commas. Within a
// name a backslash, a tab and a line feed are written as \\, \t and \n.
#include <memory>
#include <string>
#include <string_view>

namespace gui {

inline constexpr const char* control_dump_variable = "SOLVANE_TEST_CONTROLS";

// This frame's list in the format above, with `clicks` releases counted so far.
std::string control_list_text(float scale, long clicks);

class ControlDump {
  public:
    // Nothing unless SOLVANE_TEST_CONTROLS is set.
    static std::unique_ptr<ControlDump> from_environment(std::string_view app_id);

    explicit ControlDump(std::string path) : path_(std::move(path)) {}

    // Call after each frame's update, with its controls recorded: takes the frame's list and
    // counts a release of the left button.
    void take(float scale);
    // Writes the list last taken when it differs from the one last written. The runner calls it
    // for frames that ImGui has finished laying out (gui/window/frame_settling.h), so that a list
    // never shows a dialog in the place or size it has for one frame only. A failed write is tried
    // again with the next list.
    void write();

  private:
    std::string path_;
    std::string taken_, written_;
    long clicks_ = 0;
};

}  // namespace gui
