#pragma once
// The window's end of sudo's password question. sudo runs with -A and our askpass program, which
// sudo starts (as the user) only at the moment its authentication asks for a password; the askpass
// asks the window over a socket in a private folder, and the window answers with the password and
// a line feed. Nothing is written anywhere before sudo asks, so under a policy that needs no
// password the password goes nowhere, and the command sudo runs as root never has it on its input.
#include <sys/types.h>

#include <string>

#include "platform/process.h"
#include "platform/result.h"
#include "platform/temp.h"
#include "platform/wiping_text.h"

namespace operations {

// Names the askpass program and the socket for sudo and the askpass it starts.
inline constexpr const char* askpass_socket_variable = "SOLVANE_ASKPASS_SOCKET";

// The askpass program beside the running executable; fails with the "not found" text when it is
// missing.
platform::Result<std::string> askpass_program();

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

    // Serves until `sudo_pid` has ended or the password has been given once: every connection is
    // answered only if it comes from a process of this user whose parent is `sudo_pid`, and only
    // the first such one gets the password. The password is wiped once given, and in any case
    // before this returns. A second question (after a wrong password) gets no answer, so sudo
    // gives up instead of trying the same password again. Fails only when the waiting fails.
    platform::Status serve(pid_t sudo_pid, platform::WipingText& password);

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
