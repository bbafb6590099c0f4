#pragma once
// The output's AtkText: the whole published output, read-only, with no caret and no selection.
#include <atk/atk.h>

namespace gui::accessibility {

void output_text_init(AtkTextIface* iface);

}  // namespace gui::accessibility
