// Operations whose work is not part of this build yet. Each function here is removed when the
// file with its real work (install.cpp, uninstall.cpp, system_info.cpp) is added.
#include "gui/operations/work.h"

namespace operations {
namespace {

constexpr const char* unavailable_text = "Not available in this build";

}  // namespace

Outcome install(platform::WipingText password, bool, const EventSender&) {
    password = platform::WipingText();
    return platform::fail(unavailable_text);
}

Outcome uninstall(platform::WipingText password, bool, const EventSender&) {
    password = platform::WipingText();
    return platform::fail(unavailable_text);
}

Outcome system_info() { return platform::fail(unavailable_text); }

}  // namespace operations
