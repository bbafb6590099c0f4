// The Uninstall operation: one root script deletes the three installed files; missing ones are
// fine and directories stay.
#include "gui/operations/locations.h"
#include "gui/operations/runner.h"
#include "gui/operations/work.h"

namespace operations {
namespace {

constexpr std::string_view uninstall_script =
    "set -e\n"
    "rm -f -- \"$1\" \"$2\" \"$3\"\n";

}  // namespace

Outcome uninstall(platform::WipingText password, bool fingerprint, const EventSender& events) {
    auto command = sudo(uninstall_script, fingerprint);
    if (!command) return platform::fail(command.error());
    command->arg(std::string(installed_image_path))
        .arg(std::string(installed_launcher_path))
        .arg(std::string(installed_icon_path));
    if (auto ran = stream(std::move(*command), std::move(password), events); !ran)
        return platform::fail(ran.error());
    return std::string("Solvane was removed. Your user-local data was preserved.");
}

}  // namespace operations
