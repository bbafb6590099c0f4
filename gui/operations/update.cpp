// The system update, as the two operations Update and PrivilegedUpdate.
#include <algorithm>
#include <utility>

#include "backend/detection.h"
#include "backend/script_programs.h"
#include "backend/trust.h"
#include "backend/update_script.h"
#include "gui/operations/generate.h"
#include "gui/operations/locations.h"
#include "gui/operations/privileged.h"
#include "gui/operations/work.h"

namespace operations {
namespace {

// bash -c <script> [orvik-update <mode>] in the installation root.
platform::Command script_run(const std::string& bash, const std::string& script,
                             const std::string& root, std::string_view mode = {}) {
    platform::Command command(bash);
    command.arg("-c").arg(script);
    if (!mode.empty()) command.arg("orvik-update").arg(std::string(mode));
    command.working_directory = root;
    return command;
}

// The script's privileged part, as root runs it.
RootScript privileged_part(std::string_view script) {
    return {script, backend::privileged_manager_names, "orvik-update", {"--privileged-only"}};
}

Outcome streamed(platform::Command command, platform::WipingText password,
                 const EventSender& events) {
    auto result = stream(std::move(command), std::move(password), events);
    if (!result) return platform::fail(result.error());
    return std::string(update_success_text);
}

}  // namespace

Outcome update(platform::WipingText password, const EventSender& events) {
    if (auto generated = generate(); !generated) return platform::fail(generated.error());

    auto managers = backend::detect_package_managers();
    bool privileged =
        std::any_of(managers.begin(), managers.end(), [](const backend::DetectedManager& manager) {
            return manager.kind != backend::ManagerKind::Flatpak;
        });
    // Whatever the script would start must be trusted before anyone is asked for a password, and
    // before a direct run, whose sudo may need none.
    if (auto trusted = backend::check_script_programs(); !trusted)
        return platform::fail(trusted.error());
    if (privileged) {
        if (auto trusted = check_root_programs(backend::privileged_manager_names); !trusted)
            return platform::fail(trusted.error());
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

Outcome privileged_update(platform::WipingText password, bool fingerprint,
                          const EventSender& events) {
    auto root = application_root();
    if (!root) return platform::fail(root.error());
    auto bash = backend::trusted_system_program("bash");
    if (!bash) return platform::fail(program_not_found("bash"));
    auto script = backend::current_update_script();
    if (!script) return platform::fail(script.error());
    if (auto trusted = backend::check_script_programs(); !trusted)
        return platform::fail(trusted.error());

    // The privileged part as root, then the user part, strictly one after the other. The user part
    // runs only once the root run and its credentials are gone, with nothing on its input. Where
    // the script's own search finds no privileged manager there is nothing to run as root, and
    // nobody is asked.
    if (backend::script_finds_privileged_manager()) {
        if (auto ran =
                run_as_root(privileged_part(*script), std::move(password), fingerprint, events);
            !ran)
            return platform::fail(ran.error());
    }
    password = platform::WipingText();
    return streamed(script_run(*bash, *script, *root, "--user-only"), platform::WipingText(),
                    events);
}

}  // namespace operations
