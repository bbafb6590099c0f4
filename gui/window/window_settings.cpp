/*
 * Chooses the window's names and initial size from the setup flag alone.
 */
#include "gui/window/window.h"

namespace gui {

WindowSettings window_settings(bool setup) {
    if (setup) return {"Orvik Setup Utility", "orvik-setup-utility", 560, 330};
    return {"Solvane", "solvane", 600, 400};
}

}  // namespace gui
