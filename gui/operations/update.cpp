// The system update, as the two operations Update and PrivilegedUpdate.
#include <algorithm>
#include <utility>

#include "backend/detection.h"
#include "backend/trust.h"
#include "backend/update_script.h"
#include "gui/operations/generate.h"
#include "gui/operations/locations.h"
#include "gui/operations/runner.h"
#include "gui/operations/work.h"

namespace operations {
namespace {

// bash -c <script> [orvik-update <mode>] in the installation root.
platform::Command script_run(const std::string& bash, const std::string& script, const std::string& root,
                             std::string_view mode = {}) {
    platform::Command command(bash);
    command.arg("-c").arg(script);
    if (!mode.empty()) command.arg("orvik-update").arg(std::string(mode));
    command.working_directory = root;
    return command;
}

Outcome streamed(platform::Command command, platform::WipingText password, const EventSender& events) {
    auto result = stream(std::move(command), std::move(password), events);
    if (!result) return platform::fail(result.error());
    return std::string(update_success_text);
}

}  // namespace

Outcome update(platform::WipingText password, const EventSender& events) {
    if (auto generated = generate(); !generated) return platform::fail(generated.error());

    auto managers = backend::detect_package_managers();
    bool privileged = std::any_of(managers.begin(), managers.end(), [](const backend::DetectedManager& manager) {
        return manager.kind != backend::ManagerKind::Flatpak;
    });
    if (privileged) {
        events.send(AuthorizationRequired{});
        return std::string();
    }

    auto bash = backend::trusted_system_program("bash");
    if (!bash) return platform::fail(program_not_found("bash"));
    auto script = backend::current_update_script();
    if (!script) return platform::fail(script.error());
    auto root = application_root();
    if (!root) return platform::fail(root.error());
    return streamed(script_run(*bash, *script, *root), std::move(password), events);
}

Outcome privileged_update(platform::WipingText password, bool fingerprint, const EventSender& events) {
    auto root = application_root();
    if (!root) return platform::fail(root.error());
    auto bash = backend::trusted_system_program("bash");
    if (!bash) return platform::fail(program_not_found("bash"));
    auto script = backend::current_update_script();
    if (!script) return platform::fail(script.error());

    if (!fingerprint) return streamed(script_run(*bash, *script, *root), std::move(password), events);

    // After a fingerprint touch: the privileged part through a non-prompting sudo on the cached
    // credentials, then the user part, strictly one after the other.
    auto sudo_path = backend::trusted_system_program("sudo");
    if (!sudo_path) return platform::fail(program_not_found("sudo"));
    bash = backend::trusted_system_program("bash");
    if (!bash) return platform::fail(program_not_found("bash"));

    platform::Command privileged(*sudo_path);
    privileged.arg("-n").arg("--").arg(*bash).arg("-c").arg(*script).arg("orvik-update").arg("--privileged-only");
    if (auto first = stream(std::move(privileged), platform::WipingText(), events); !first)
        return platform::fail(first.error());
    return streamed(script_run(*bash, *script, *root, "--user-only"), std::move(password), events);
}

}  // namespace operations
