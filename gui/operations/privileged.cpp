#include "gui/operations/privileged.h"

#include <optional>
#include <utility>

#include "backend/root_trust.h"
#include "backend/script_programs.h"

namespace operations {

platform::Result<RootPrograms> check_root_programs(std::span<const std::string_view> runs) {
    auto programs = find_root_programs();
    if (!programs) return platform::fail(programs.error());
    if (auto trusted = backend::check_root_names(runs, backend::script_search_path); !trusted)
        return platform::fail(trusted.error());
    return programs;
}

platform::Status run_as_root(const RootScript& script, platform::WipingText password,
                             bool fingerprint, const EventSender& events) {
    // Nothing is started, and the password is not used, before everything is found and trusted.
    auto programs = check_root_programs(script.runs);
    if (!programs) return platform::fail(programs.error());
    platform::Command command = sudo_command(*programs, script.text, script.name, fingerprint);
    for (const auto& argument : script.arguments) command.arg(argument);

    // A touch cached credentials for this process: they must not outlive the script.
    std::optional<CredentialsScope> forget;
    if (fingerprint) {
        forget.emplace(programs->sudo);
        password = platform::WipingText();
    }
    return stream_as_root(std::move(command), std::move(password), events);
}

}  // namespace operations
