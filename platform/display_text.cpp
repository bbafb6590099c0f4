/*
 * Turns a path into one line of display text. Invalid UTF-8 is replaced first, so the byte loop
 * that follows can rely on well-formed sequences and copy the bytes of ordinary characters one at
 * a time, escaping just the control characters.
 */
#include "platform/display_text.h"

#include <cstdio>

#include "platform/utf8.h"

namespace platform {

std::string displayed_path(std::string_view path) {
    std::string text = lossy_utf8(path);
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        // After lossy_utf8 a C1 control is always the two bytes C2 80..C2 9F.
        bool c1 =
            byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        char escape[8];
        if (byte == '\n') {
            shown += "\\n";
        } else if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        } else if (c1) {
            std::snprintf(escape, sizeof escape, "\\u00%02X",
                          static_cast<unsigned char>(text[++i]));
            shown += escape;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

}  // namespace platform
