// fprintd, asked over the system bus through busctl: is there a reader with an enrolled finger?
#include <cstdint>
#include <limits>

#include "backend/trust.h"
#include "gui/fingerprint/fingerprint.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace fingerprint {
namespace {

constexpr const char* destination = "net.reactivated.Fprint";
constexpr const char* manager_object = "/net/reactivated/Fprint/Manager";
constexpr const char* manager_interface = "net.reactivated.Fprint.Manager";
constexpr const char* device_interface = "net.reactivated.Fprint.Device";
// Each path kept costs configured_in one more busctl run, so the cap bounds how long a long reply
// can hold the check up.
constexpr size_t most_devices = 16;

// An unsigned decimal number: an optional "+", then one or more digits, without overflow.
std::optional<std::uint64_t> parse_count(std::string_view word) {
    if (word.starts_with('+')) word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so that value * 10 + digit cannot wrap. At value
        // 1844674407370955161 a digit 5 still fits and gives the 64-bit maximum; a digit 6 lowers
        // the quotient to 1844674407370955160, and the word is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<std::string> bus_call(std::string_view object_path, std::string_view interface,
                                    std::string_view method,
                                    const std::vector<std::string>& arguments) {
    auto busctl = backend::trusted_system_program("busctl");
    if (!busctl) return std::nullopt;

    platform::Command command(*busctl);
    command.arg("--system").arg("--timeout=2").arg("call").arg(destination);
    command.arg(std::string(object_path)).arg(std::string(interface)).arg(std::string(method));
    for (const auto& argument : arguments) command.arg(argument);
    command.streams(platform::Stdio::Null, platform::Stdio::Pipe, platform::Stdio::Null);

    auto child = platform::spawn(command);
    if (!child) return std::nullopt;
    // Reading to the end comes before the wait: a child facing a full pipe would block while this
    // thread waited for its exit.
    auto output = platform::read_to_end(child->stdout_pipe().get());
    child->stdout_pipe().reset();
    // Waits even when the read failed, so that the child is reaped before any early return.
    auto status = child->wait();
    if (!output || !status || !platform::exited_successfully(*status)) return std::nullopt;
    return platform::lossy_utf8(*output);
}

namespace detail {

std::vector<std::string> device_paths(std::string_view reply) {
    // From `ao 2 "/a" "/b"` the loop takes the text between positions 5 and 8, "/a", and then
    // looks for the next opening quote from position 9.
    std::vector<std::string> paths;
    // The pieces between double quotes: the second, fourth, sixth ... piece of a split at '"'.
    size_t quote = reply.find('"');
    while (quote != std::string_view::npos && paths.size() < most_devices) {
        size_t close = reply.find('"', quote + 1);
        paths.emplace_back(reply.substr(quote + 1, close == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : close - quote - 1));
        // An opening quote without a partner has already taken the rest of the reply as its path.
        if (close == std::string_view::npos) break;
        quote = reply.find('"', close + 1);
    }
    return paths;
}

bool has_enrolled_finger(std::string_view reply) {
    auto words = platform::split_words(reply);
    // In `as 2 "left-thumb" "right-thumb"` the second word is the array's length; an empty array
    // reads "as 0" and gives false.
    if (words.size() < 2 || words[0] != "as") return false;
    auto count = parse_count(words[1]);
    return count && *count > 0;
}

bool configured_in(std::string_view pam_directory) {
    std::set<std::string> visited;
    // The file check comes first, so no busctl process starts when sudo's PAM files do not use the
    // module.
    if (!pam_supports_fingerprint(pam_directory, "sudo", visited)) return false;

    auto devices = bus_call(manager_object, manager_interface, "GetDevices", {});
    if (!devices) return false;
    for (const auto& device : device_paths(*devices)) {
        // "s" is the signature busctl wants before a single string argument. A device whose call
        // fails is passed over, and the next one may still answer.
        auto fingers = bus_call(device, device_interface, "ListEnrolledFingers", {"s", ""});
        if (fingers && has_enrolled_finger(*fingers)) return true;
    }
    return false;
}

}  // namespace detail

bool configured() { return detail::configured_in(pam_directory); }

}  // namespace fingerprint
