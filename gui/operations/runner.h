#pragma once
// Running commands while the window watches, and every sudo command line the operations use:
// fixed root scripts, proving a typed password, confirming and forgetting cached credentials.
#include <string>
#include <string_view>

#include "gui/operations/operation.h"
#include "platform/process.h"
#include "platform/result.h"
#include "platform/wiping_text.h"

namespace operations {

// The trusted bash and sudo, looked up once for an operation.
struct RootPrograms {
    std::string bash;
    std::string sudo;
};

// Fails with the program_not_found text of the first one missing (bash, then sudo).
platform::Result<RootPrograms> find_root_programs();

// sudo [-k -S -p "" | -n] -- <bash> -c <script> orvik-gui; the caller appends "$1"...
platform::Result<platform::Command> sudo(std::string_view script, bool non_interactive);
platform::Command sudo_command(const RootPrograms& programs, std::string_view script,
                               bool non_interactive);

// Starts `command` with all three streams piped, streams stdout and stderr as Output events,
// writes the password and one line feed (nothing when empty), closes stdin, wipes the password and
// waits for the child and both readers. Failure texts are for a person.
platform::Status stream(platform::Command command, platform::WipingText password,
                        const EventSender& events);

// sudo -n -- <bash> -c <script> orvik-update --privileged-only: the update script's privileged
// part on cached credentials, in the caller's working directory.
platform::Command privileged_update_command(const RootPrograms& programs, std::string_view script);

// `sudo -S -p "" -v` fed the password as stream() feeds it, its output streamed: proves the
// password to sudo while nothing runs as root, and caches the credentials for this process. The
// password stays with the caller. A sudo that needs no password leaves it unread, which is fine.
platform::Status validate_password(const std::string& sudo, const platform::WipingText& password,
                                   const EventSender& events);

// `sudo -n -v`, quietly: whether sudo holds valid cached credentials for this process, or needs
// no password at all.
bool credentials_cached(const std::string& sudo);

// `sudo -k`, quietly: this process's cached credentials are forgotten.
void forget_credentials(const std::string& sudo);

}  // namespace operations
