#include "gui/operations/privileged.h"

#include <utility>

namespace operations {

platform::Result<Rights> obtain_rights(const platform::WipingText& password, bool fingerprint,
                                       const EventSender& events) {
    if (fingerprint) return Rights::Cached;
    forget_credentials();
    if (auto validated = validate_password(password, events); !validated)
        return platform::fail(validated.error());
    return credentials_cached() ? Rights::Cached : Rights::PasswordEachRun;
}

platform::Status run_root_script(std::string_view script, const std::vector<std::string>& arguments,
                                 platform::WipingText password, bool fingerprint,
                                 const EventSender& events) {
    // A missing bash or sudo fails before the password is used.
    auto command = sudo(script, true);
    if (!command) return platform::fail(command.error());

    CredentialsScope forget;
    auto rights = obtain_rights(password, fingerprint, events);
    if (!rights) return platform::fail(rights.error());
    if (*rights == Rights::Cached) {
        password = platform::WipingText();
    } else {
        command = sudo(script, false);
        if (!command) return platform::fail(command.error());
    }
    for (const auto& argument : arguments) command->arg(argument);
    return stream(std::move(*command), std::move(password), events);
}

}  // namespace operations
