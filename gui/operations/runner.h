#pragma once
// Running commands while the window watches, and every sudo command line the operations use.
#include <string>
#include <string_view>

#include "gui/operations/operation.h"
#include "platform/process.h"
#include "platform/result.h"
#include "platform/wiping_text.h"

namespace operations {

// The programs every root command line starts by path, looked up once for an operation.
struct RootPrograms {
    std::string bash;
    std::string sudo;
    std::string env;
};

// Fails with the program_not_found text of the first one missing (bash, then sudo, then env), or
// with the refusal of the first one that root may not run.
platform::Result<RootPrograms> find_root_programs();

// sudo [-n | -A -k -p "%p"] -- <env> <root environment> <bash> -c <script> <zero>: the script as
// root, under the search path its programs were checked along and with apt's and dpkg's questions
// answered, whatever sudo's own settings say. The caller appends "$1"...
platform::Command sudo_command(const RootPrograms& programs, std::string_view script,
                               std::string_view zero, bool non_interactive);
// sudo_command with the programs looked up and "orvik-gui" as the script's name.
platform::Result<platform::Command> sudo(std::string_view script, bool non_interactive);

// Starts `command` with all three streams piped, streams stdout and stderr as Output events,
// writes the password and one line feed (nothing when empty), closes stdin, wipes the password and
// waits for the child and its reader. Failure texts are for a person.
platform::Status stream(platform::Command command, platform::WipingText password,
                        const EventSender& events);

// stream() for a command line of sudo(): its standard input is closed at once, and a password is
// given only to sudo's own question, through the askpass (gui/operations/askpass.h). When sudo asks
// a question the password cannot answer (it was wrong, or sudo wants another account's), sudo is
// stopped before the question counts, PasswordRefused is sent and the run fails. Without a
// password (after a touch) sudo runs with -n and nothing is asked.
platform::Status stream_as_root(platform::Command command, platform::WipingText password,
                                const EventSender& events);

// `sudo -k`, quietly: the credentials this process cached (a fingerprint touch) are forgotten.
void forget_credentials(const std::string& sudo);

}  // namespace operations
