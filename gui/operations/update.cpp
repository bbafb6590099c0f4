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
    auto programs = find_root_programs();
    if (!programs) return platform::fail(programs.error());
    const std::string& bash = programs->bash;
    auto script = backend::current_update_script();
    if (!script) return platform::fail(script.error());
    if (auto trusted = backend::check_script_programs(); !trusted)
        return platform::fail(trusted.error());

    CredentialsScope forget(programs->sudo);
    auto rights = obtain_rights(*programs, password, fingerprint, events);
    if (!rights) return platform::fail(rights.error());
    if (*rights == Rights::PasswordEachRun) {
        // The whole script in one run; its own sudo reads the proven password. Where the script
        // finds no privileged manager it starts no sudo, and nothing may read the password.
        if (!backend::script_finds_privileged_manager()) password = platform::WipingText();
        return streamed(script_run(bash, *script, *root), std::move(password), events);
    }

    // On cached credentials: the privileged part through a non-prompting sudo, then the user
    // part, strictly one after the other.
    password = platform::WipingText();
    if (auto first =
            stream(privileged_update_command(*programs, *script), platform::WipingText(), events);
        !first)
        return platform::fail(first.error());
    return streamed(script_run(bash, *script, *root, "--user-only"), platform::WipingText(),
                    events);
}

}  // namespace operations
