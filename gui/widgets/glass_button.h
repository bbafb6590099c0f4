#pragma once
// The window's push button: a fixed-size button on a painted vertical gradient with a highlight
// line, in the colours of the style in force.
#include <string_view>

#include "gui/widgets/color.h"

namespace gui {

struct GlassColors {
    Color fill;   // w: the weak fill of the button's state
    Color top;    // gradient top and highlight line
    Color mid;    // gradient at 40 %
    Color shade;  // gradient bottom
};

GlassColors glass_colors(Color fill, bool pressed);

// True in the frame the button is clicked. A disabled button is drawn faded toward the idle fill
// and never reports a click. The label may carry an ImGui "##" id suffix.
bool glass_button(std::string_view label, bool enabled, float width, float height);

}  // namespace gui
