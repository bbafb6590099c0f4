#pragma once
// What the window can ask the background to do, and what the background tells it back.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "platform/channel.h"
#include "platform/wiping_text.h"

namespace operations {

enum class Operation : std::uint8_t {
    Generate = 0,
    Update = 1,
    PrivilegedUpdate = 2,
    Install = 3,
    Uninstall = 4,
    SystemInfo = 5,
};

// A piece of child output as it was read, already valid UTF-8.
struct Output {
    std::string text;
};

// The operation is over; always the last event of an operation, exactly once.
struct Finished {
    Operation operation;
    std::expected<std::string, std::string> result;  // success text (maybe empty) or failure text
};

// The system update needs administrator rights; only `Update` sends it, before its Finished.
struct AuthorizationRequired {};

// sudo asked for a password that the one typed could not be, and was stopped before its question
// counted as a failed try: the window asks the user again. Only operations run as root send it,
// before their Finished.
struct PasswordRefused {
    bool wrong_password;  // false: sudo wants another account's password (password_owner())
};

using Event = std::variant<Output, Finished, AuthorizationRequired, PasswordRefused>;
using EventSender = platform::Sender<Event>;
using EventReceiver = platform::Receiver<Event>;

// Runs one operation to its end on the calling thread and sends exactly one Finished last. The
// password is wiped on every path.
void perform(Operation operation, platform::WipingText password, bool fingerprint,
             EventSender events);

}  // namespace operations
