// The Uninstall operation: one root script deletes the four installed files; missing ones are
// fine and directories stay.
#include <utility>

#include "gui/operations/locations.h"
#include "gui/operations/privileged.h"
#include "gui/operations/work.h"

namespace operations {
namespace {

constexpr std::string_view uninstall_script =
    "set -e\n"
    "rm -f -- \"$1\" \"$2\" \"$3\" \"$4\"\n";

}  // namespace

Outcome uninstall(platform::WipingText password, bool fingerprint, const EventSender& events) {
    constexpr std::string_view tools[] = {"rm"};
    RootScript remove{uninstall_script,
                      tools,
                      "orvik-gui",
                      {std::string(installed_image_path), std::string(installed_launcher_path),
                       std::string(installed_icon_path), std::string(installed_askpass_path)}};
    if (auto ran = run_as_root(remove, std::move(password), fingerprint, events); !ran)
        return platform::fail(ran.error());
    return std::string("Solvane was removed. Your user-local data was preserved.");
}

}  // namespace operations
