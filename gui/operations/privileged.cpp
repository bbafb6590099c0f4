#include "gui/operations/privileged.h"

#include <utility>

namespace operations {

platform::Result<Rights> obtain_rights(const RootPrograms& programs,
                                       const platform::WipingText& password, bool fingerprint,
                                       const EventSender& events) {
    if (fingerprint) return Rights::Cached;
    forget_credentials(programs.sudo);
    if (auto validated = validate_password(programs.sudo, password, events); !validated)
        return platform::fail(validated.error());
    return credentials_cached(programs.sudo) ? Rights::Cached : Rights::PasswordEachRun;
}

platform::Status run_root_script(std::string_view script, const std::vector<std::string>& arguments,
                                 platform::WipingText password, bool fingerprint,
                                 const EventSender& events) {
    // A missing bash or sudo fails before the password is used.
    auto programs = find_root_programs();
    if (!programs) return platform::fail(programs.error());

    CredentialsScope forget(programs->sudo);
    auto rights = obtain_rights(*programs, password, fingerprint, events);
    if (!rights) return platform::fail(rights.error());
    const bool cached = *rights == Rights::Cached;
    if (cached) password = platform::WipingText();
    platform::Command command = sudo_command(*programs, script, cached);
    for (const auto& argument : arguments) command.arg(argument);
    return stream(std::move(command), std::move(password), events);
}

}  // namespace operations
