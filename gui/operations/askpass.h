#pragma once
// The window's end of sudo's password question. sudo runs with -A and our askpass program, which
// sudo starts (as the user) only at the moment its authentication asks for a password; the askpass
// asks the window over a socket in a private folder, and the window answers with the password and
// a line feed. Nothing is written anywhere before sudo asks, so under a policy that needs no
// password the password goes nowhere, and the command sudo runs as root never has it on its input.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/process.h"
#include "platform/result.h"
#include "platform/temp.h"
#include "platform/wiping_text.h"

namespace operations {

// Names the askpass program and the socket for sudo and the askpass it starts.
inline constexpr const char* askpass_socket_variable = "SOLVANE_ASKPASS_SOCKET";

// The askpass program sudo runs. After use_installed_askpass(), the installed one
// (installed_askpass_path) wherever it exists, and only if root may trust it (the refusal text
// otherwise); else the one beside the running executable. Fails with the "not found" text when it
// is missing.
platform::Result<std::string> askpass_program();

// Makes askpass_program() take the installed askpass: the installed window calls it at its start.
void use_installed_askpass();

// Whose password sudo asks for: empty for the user's own, otherwise the account sudo named when it
// asked for another's (rootpw, targetpw, runaspw), which it will name again for the rest of the
// session. Safe to call from any thread.
std::string password_owner();

// How serve() ended.
enum class Question : std::uint8_t {
    Answered,    // sudo asked once for the password and got it, or never asked
    AskedAgain,  // after the answer sudo asked again: the password was wrong
    OtherOwner,  // sudo asked for another account's password than the one typed
    NoPassword,  // sudo asked while there was no password to give
    GaveUp,      // the caller stopped waiting while sudo still ran (see serve)
};

// Removes the socket folders of this user's windows that ended without removing theirs (killed,
// or cut off with the session): a live listener holds a lock on its folder.
void remove_abandoned_askpass_folders();

class AskpassListener {
  public:
    // A listening socket in a new folder of mode 0700 in the system's temporary directory, which
    // this listener holds locked.
    static platform::Result<AskpassListener> open();

    AskpassListener(AskpassListener&&) = default;
    AskpassListener& operator=(AskpassListener&&) = delete;

    // Tells `sudo` (whose options must include -A) to ask through `askpass` and this socket.
    void wire(platform::Command& sudo, const std::string& askpass) const;

    // Serves until `sudo_pid` has ended: only a connection that proves to come from the askpass
    // sudo started (askpass_peer.h) is heard, and only its first question gets the password, when
    // sudo asks for the owner the password was typed for (password_owner()). Any other question
    // of sudo's askpass makes the window kill sudo in the middle of it, so that it never reaches
    // the authentication as a failed try: a second one (the password was wrong, and a lockout
    // counts every try), one for another account's password (which password_owner() names from
    // then on), or one while there is no password (a fingerprint reader that gave up). The
    // password is wiped once given, and in any case before this returns. With `keep_waiting`,
    // which it asks a few times a second, it returns GaveUp as soon as that says no, and sudo,
    // still running, is the caller's to end. Fails only when the waiting or the killing fails.
    platform::Result<Question> serve(pid_t sudo_pid, platform::WipingText& password,
                                     const std::function<bool()>& keep_waiting = {});

  private:
    AskpassListener(platform::TempDir folder, platform::Fd folder_lock, std::string socket_path,
                    platform::Fd socket)
        : folder_(std::move(folder)),
          folder_lock_(std::move(folder_lock)),
          socket_path_(std::move(socket_path)),
          socket_(std::move(socket)) {}

    platform::TempDir folder_;
    platform::Fd folder_lock_;
    std::string socket_path_;
    platform::Fd socket_;
};

}  // namespace operations
