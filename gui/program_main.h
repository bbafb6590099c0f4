#pragma once
// What both window programs do in main(): protect their memory, then run the window.

namespace gui {

// The process's exit status: 0, or 1 after printing "Error: <text>" to standard error.
int program_main(bool setup);

}  // namespace gui
