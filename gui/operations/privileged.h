#pragma once
// Privileged runs after the user authorized. The typed password reaches only a sudo that reads it
// to authenticate and runs nothing: it is proven first, and the work then runs on the credentials
// sudo cached, so no program started as root can find the password on its standard input.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/operations/operation.h"
#include "gui/operations/runner.h"
#include "platform/result.h"
#include "platform/wiping_text.h"

namespace operations {

enum class Rights {
    // sudo holds credentials for this process (a touch, a proven password, or a policy that
    // needs none): the work runs through `sudo -n` and the password is not needed any more.
    Cached,
    // sudo caches nothing (for example timestamp_timeout=0) but did ask for the password: it goes
    // once more to the one sudo of the work, which is proven to read it.
    PasswordEachRun,
};

// After a touch: Cached. After a typed password: forgets older credentials (so a wrong password
// is never let through on them), proves the password with its output streamed (a wrong one fails
// with sudo's complaint and the "Process failed" text), then asks sudo whether it cached it.
platform::Result<Rights> obtain_rights(const RootPrograms& programs,
                                       const platform::WipingText& password, bool fingerprint,
                                       const EventSender& events);

// Forgets this process's cached credentials when it ends, so that every operation is authorized
// afresh and nothing the window starts later inherits root rights.
class CredentialsScope {
  public:
    explicit CredentialsScope(std::string sudo) : sudo_(std::move(sudo)) {}
    CredentialsScope(const CredentialsScope&) = delete;
    CredentialsScope& operator=(const CredentialsScope&) = delete;
    ~CredentialsScope() { forget_credentials(sudo_); }

  private:
    std::string sudo_;
};

// A fixed root script through sudo with `arguments` as "$1"..., its output streamed; the password
// is used as obtain_rights() decides. Failure texts are those of stream() and sudo().
platform::Status run_root_script(std::string_view script, const std::vector<std::string>& arguments,
                                 platform::WipingText password, bool fingerprint,
                                 const EventSender& events);

}  // namespace operations
