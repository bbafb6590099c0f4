#pragma once
// The background fingerprint authorization attempt: a PAM check, fprintd asked through
// busctl, and sudo run in validation mode, on a detached thread that reports through a channel.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/channel.h"
#include "platform/process.h"

namespace fingerprint {

enum class Event : std::uint8_t {
    Unavailable = 0,  // not possible or did not succeed; the attempt has ended
    Authorized = 1,   // a touch was accepted and sudo's cached credentials are valid; ended
    Waiting = 2,      // the checks passed; sudo now waits for a finger on the reader
};

class Attempt;
namespace detail {
struct Setup;
Attempt start_attempt(Setup setup);
Attempt attempt_from(std::shared_ptr<std::atomic<bool>> cancelled,
                     platform::Receiver<Event> receiver);
}  // namespace detail

// The window's handle of one attempt. Destroying or replacing it sets the attempt's cancellation
// flag (sequentially consistent) before its receiving end is released; whatever the attempt still
// sends afterwards is lost.
class Attempt {
  public:
    // Creates the channel and the flag and starts the attempt on a detached thread. Should the
    // thread not start, the attempt's only event is Unavailable.
    static Attempt start();

    Attempt(Attempt&& other) noexcept = default;
    Attempt& operator=(Attempt&& other) noexcept;
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;
    ~Attempt();

    // The oldest event queued by the attempt, without waiting.
    std::optional<Event> try_recv() { return receiver_.try_recv(); }
    platform::Receiver<Event>& receiver() { return receiver_; }

  private:
    friend Attempt detail::start_attempt(detail::Setup setup);
    friend Attempt detail::attempt_from(std::shared_ptr<std::atomic<bool>> cancelled,
                                        platform::Receiver<Event> receiver);
    Attempt(std::shared_ptr<std::atomic<bool>> cancelled, platform::Receiver<Event> receiver)
        : cancelled_(std::move(cancelled)), receiver_(std::move(receiver)) {}
    void cancel() noexcept;

    // Declared before the receiver: the receiver is released first, the flag reference last.
    std::shared_ptr<std::atomic<bool>> cancelled_;
    platform::Receiver<Event> receiver_;
};

// True when sudo can use a fingerprint for the current user: the PAM file "/etc/pam.d/sudo" (or a
// file it includes) uses pam_fprintd.so for authentication and fprintd reports a device with at
// least one enrolled finger. Blocks for as long as its file reads and busctl calls take.
bool configured();

// True when the PAM file `service` in `directory` (an absolute `service` stands for itself), or a
// file it includes, has an "auth" line using the module pam_fprintd.so. `visited` holds the names
// already read during this check; at most 32 files are read.
bool pam_supports_fingerprint(std::string_view directory, std::string_view service,
                              std::set<std::string>& visited);

// One method call on net.reactivated.Fprint through the trusted busctl on the system bus, with a
// 2 s time-out: the reply text (invalid UTF-8 replaced by U+FFFD), or nothing when busctl is
// missing, cannot be run or exits with a status other than 0.
std::optional<std::string> bus_call(std::string_view object_path, std::string_view interface,
                                    std::string_view method,
                                    const std::vector<std::string>& arguments);

// Runs `sudo -A -p %p -v` with every standard stream on the null device and our askpass, and waits
// at most `time_limit`, until `cancelled` is set. True only when sudo validates without a password:
// the fingerprint module, cached credentials, or a policy that asks for nothing. When the reader
// gives up and the stack falls through to a password module, sudo's askpass asks for a password;
// sudo is killed in the middle of that question, so that a lockout (pam_faillock) never counts an
// empty answer as a failed try.
bool touch_validates(const std::string& sudo, const std::atomic<bool>& cancelled,
                     std::chrono::milliseconds time_limit);

// Runs `command` with every standard stream on the null device and polls it every 25 ms. True only
// when it exits with status 0 within `time_limit` and before `cancelled` is set; on cancellation
// or time-out the child is killed and reaped.
bool validate(platform::Command command, const std::atomic<bool>& cancelled,
              std::chrono::milliseconds time_limit);

inline constexpr std::string_view pam_directory = "/etc/pam.d";
inline constexpr std::chrono::milliseconds touch_time_limit{35'000};
inline constexpr std::chrono::milliseconds confirmation_time_limit{2'000};
inline constexpr std::chrono::milliseconds poll_interval{25};

// Seams for tests only; the program always uses the defaults through Attempt::start and
// configured().
namespace detail {

struct Setup {
    std::string pam_directory{fingerprint::pam_directory};
    // The sudo to run; nothing means backend::trusted_system_program("sudo").
    std::optional<std::string> sudo_program;
    std::chrono::milliseconds touch_time_limit = fingerprint::touch_time_limit;
    std::chrono::milliseconds confirmation_time_limit = fingerprint::confirmation_time_limit;
};

// configured() with another PAM directory.
bool configured_in(std::string_view pam_directory);

// Attempt::start() with another set-up.
Attempt start_attempt(Setup setup);

// An attempt without a thread: its events are whatever the caller sends on the channel it keeps,
// and `cancelled` shows when the handle was destroyed. For tests of the window's reactions.
Attempt attempt_from(std::shared_ptr<std::atomic<bool>> cancelled,
                     platform::Receiver<Event> receiver);

// The device paths of a GetDevices reply: the quoted texts, at most 16.
std::vector<std::string> device_paths(std::string_view reply);

// Whether a ListEnrolledFingers reply reports at least one finger ("as" then a count above 0).
bool has_enrolled_finger(std::string_view reply);

}  // namespace detail

}  // namespace fingerprint
