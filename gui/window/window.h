#pragma once
// The window: opened once, it runs the frame update until it closes.
#include <string_view>

#include "platform/result.h"

namespace gui {

struct WindowSettings {
    std::string_view title;   // also the application name
    std::string_view app_id;  // X11 window class, Wayland app id
    int width;                // initial inner size in logical points
    int height;
};

inline constexpr int min_window_width = 420;
inline constexpr int min_window_height = 300;

WindowSettings window_settings(bool setup);

// Opens the window of the mode and runs it on the calling thread until it closes. The error
// describes why no window could be made or why the event loop failed.
platform::Status run(bool setup);

}  // namespace gui
