// The attempt thread, its handle, and the polled sudo runs.
#include <signal.h>

#include <system_error>
#include <thread>

#include "backend/trust.h"
#include "gui/fingerprint/fingerprint.h"
#include "gui/operations/askpass.h"

namespace fingerprint {
namespace {

using Sender = platform::Sender<Event>;

// Sends Waiting at most once, then one final event: Authorized or Unavailable. If something throws
// on the way, the wrapper in start_attempt sends the Unavailable instead.
void run_attempt(const detail::Setup& setup, const Sender& events,
                 const std::atomic<bool>& cancelled) {
    if (!detail::configured_in(setup.pam_directory)) return events.send(Event::Unavailable);
    if (cancelled.load()) return events.send(Event::Unavailable);
    events.send(Event::Waiting);

    // A program named in the setup takes precedence over the system lookup.
    auto sudo = setup.sudo_program ? setup.sudo_program : backend::trusted_system_program("sudo");
    if (!sudo) return events.send(Event::Unavailable);

    if (!touch_validates(*sudo, cancelled, setup.touch_time_limit))
        return events.send(Event::Unavailable);

    // The touch alone does not decide: with -n sudo fails instead of asking, so this run succeeds
    // only if sudo now needs no further authentication.
    platform::Command confirmation(*sudo);
    confirmation.arg("-n").arg("-v");
    bool cached = validate(confirmation, cancelled, setup.confirmation_time_limit);
    events.send(cached ? Event::Authorized : Event::Unavailable);
}

}  // namespace

Attempt Attempt::start() { return detail::start_attempt(detail::Setup{}); }

// Only raises the flag and does not wait; the thread notices it at its next check. A moved-from
// attempt has no flag left, hence the test.
void Attempt::cancel() noexcept {
    if (cancelled_) cancelled_->store(true, std::memory_order_seq_cst);
}

Attempt& Attempt::operator=(Attempt&& other) noexcept {
    // Assigning an attempt to itself must not cancel it.
    if (this != &other) {
        // Has to come before the flag is replaced; afterwards the old, detached thread could no
        // longer be told to stop.
        cancel();
        receiver_ = std::move(other.receiver_);  // releases this attempt's receiving end first
        cancelled_ = std::move(other.cancelled_);
    }
    return *this;
}

Attempt::~Attempt() {
    cancel();
    // The members go in reverse order of declaration: the receiving end, then the flag reference.
}

// Runs sudo with an askpass helper wired to our listener and an empty password, so that success
// has to come from the touch.
bool touch_validates(const std::string& sudo, const std::atomic<bool>& cancelled,
                     std::chrono::milliseconds time_limit) {
    auto askpass = operations::askpass_program();
    if (!askpass) return false;
    auto listener = operations::AskpassListener::open();
    if (!listener) return false;
    platform::Command touch(sudo);
    touch.arg("-A").arg("-p").arg("%p").arg("-v");
    listener->wire(touch, *askpass);
    touch.streams(platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null);
    auto child = platform::spawn(touch);
    if (!child) return false;

    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    platform::WipingText no_password;
    // The callback returns true while serving may go on, and false once the attempt is cancelled
    // or the deadline has passed.
    auto served = listener->serve(child->pid(), no_password, [&] {
        return !cancelled.load(std::memory_order_seq_cst) &&
               std::chrono::steady_clock::now() < deadline;
    });
    if (!served || *served != operations::Question::Answered) {
        // Killed already when it asked for a password; killed here when given up on.
        (void)child->kill(SIGKILL);
        (void)child->wait();
        return false;
    }
    auto status = child->wait();
    return status && platform::exited_successfully(*status);
}

// Polls the child rather than blocking on it, so that cancelling and the time limit both take
// effect within about one poll_interval.
bool validate(platform::Command command, const std::atomic<bool>& cancelled,
              std::chrono::milliseconds time_limit) {
    command.streams(platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null);
    auto child = platform::spawn(command);
    if (!child) return false;

    // Waiting after the kill reaps the child, so no zombie is left behind.
    auto stop = [&] {
        (void)child->kill(SIGKILL);
        (void)child->wait();
        return false;
    };
    auto started = std::chrono::steady_clock::now();
    for (;;) {
        // Checked before the child's status: a cancelled run counts as failed even if sudo has
        // just succeeded.
        if (cancelled.load(std::memory_order_seq_cst)) return stop();
        if (std::chrono::steady_clock::now() - started >= time_limit) return stop();
        auto status = child->try_wait();
        // Two levels: an empty outer result means the wait itself failed, an empty inner one that
        // the child is still running.
        if (!status) return stop();
        if (*status) return platform::exited_successfully(**status);
        std::this_thread::sleep_for(poll_interval);
    }
}

namespace detail {

Attempt start_attempt(Setup setup) {
    auto [sender, receiver] = platform::make_channel<Event>();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    try {
        // The thread holds its own copies of the sender and the flag, so it can outlive the
        // Attempt. Copying the sender also leaves one here for the handler below when no thread
        // can be started.
        std::thread([setup = std::move(setup), sender, cancelled] {
            try {
                run_attempt(setup, sender, *cancelled);
            } catch (...) {
                // Out of memory and the like: every failure falls back to the password.
                sender.send(Event::Unavailable);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: fall back to the password at once.
        sender.send(Event::Unavailable);
    }
    return Attempt(std::move(cancelled), std::move(receiver));
}

// Wraps an existing flag and receiver in a handle without starting a thread.
Attempt attempt_from(std::shared_ptr<std::atomic<bool>> cancelled,
                     platform::Receiver<Event> receiver) {
    return Attempt(std::move(cancelled), std::move(receiver));
}

}  // namespace detail

}  // namespace fingerprint
