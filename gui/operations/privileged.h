#pragma once
// Fixed scripts run as root after the user authorized. Everything a script would run as root is
// checked before anything starts; a typed password reaches only sudo's own question (through the
// askpass), and after a fingerprint touch the script runs on the credentials the touch cached,
// which are forgotten again as soon as it ends.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/operations/operation.h"
#include "gui/operations/runner.h"
#include "platform/result.h"
#include "platform/wiping_text.h"

namespace operations {

struct RootScript {
    std::string_view text;
    std::span<const std::string_view> runs;  // the programs the text starts by name
    std::string_view name;                   // "$0"
    std::vector<std::string> arguments;      // "$1"...
};

// The root programs, once they and the programs `runs` names may run as root; otherwise the first
// missing program's or the first refusal's text.
platform::Result<RootPrograms> check_root_programs(std::span<const std::string_view> runs);

// Checks the script's programs, then runs it through sudo with its output streamed. Failure texts
// are those of check_root_programs() and stream().
platform::Status run_as_root(const RootScript& script, platform::WipingText password,
                             bool fingerprint, const EventSender& events);

// Forgets this process's cached credentials when it ends.
class CredentialsScope {
  public:
    explicit CredentialsScope(std::string sudo) : sudo_(std::move(sudo)) {}
    CredentialsScope(const CredentialsScope&) = delete;
    CredentialsScope& operator=(const CredentialsScope&) = delete;
    ~CredentialsScope() { forget_credentials(sudo_); }

  private:
    std::string sudo_;
};

}  // namespace operations
