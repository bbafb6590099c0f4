// sudo's askpass for the window. sudo starts it, as the user, when its authentication asks for a
// password, with its prompt as the argument; it asks the window over the socket that
// SOLVANE_ASKPASS_SOCKET names, echoes the window's challenge, tells it the prompt
// (askpass_protocol.h) and prints the line it gets back for sudo, which reads it from our standard
// output. The window answers only the askpass of the sudo it started, and only once. Exits 1 with
// nothing printed when the window gives no answer.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "gui/operations/askpass_protocol.h"
#include "platform/fd.h"
#include "platform/undumpable.h"
#include "platform/wiping_text.h"

namespace {

// sudo takes no longer password than this.
constexpr size_t longest_answer = 1024;

platform::Fd connect_to(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return platform::Fd();
    std::strcpy(address.sun_path, path);
    platform::Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return socket;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return platform::Fd();
    return socket;
}

// Sends the window's challenge back as it came; the kernel adds who sent it.
bool echo_challenge(int socket) {
    std::array<char, operations::askpass_challenge_size> challenge{};
    size_t got = 0;
    while (got < challenge.size()) {
        ssize_t read = ::read(socket, challenge.data() + got, challenge.size() - got);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return false;
        got += static_cast<size_t>(read);
    }
    return platform::write_all(socket, std::string_view(challenge.data(), challenge.size()))
        .has_value();
}

// sudo's prompt as one line, cut at the first line break and at the length the window reads.
bool send_prompt(int socket, const char* prompt) {
    std::string_view text = prompt ? prompt : "";
    text = text.substr(0, std::min(text.find('\n'), operations::askpass_prompt_limit));
    std::string line(text);
    line += '\n';
    return platform::write_all(socket, line).has_value();
}

// Everything the window sends, up to its end, in storage that is wiped; empty on any failure.
platform::WipingText read_answer(int socket) {
    platform::WipingText answer;
    answer.reserve(longest_answer);
    for (;;) {
        size_t room = answer.capacity() - answer.size();
        if (room == 0) return platform::WipingText();
        ssize_t got = ::read(socket, answer.data() + answer.size(), room);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return platform::WipingText();
        if (got == 0) return answer;
        answer.set_size(answer.size() + static_cast<size_t>(got));
    }
}

}  // namespace

int main(int argc, char** argv) {
    (void)platform::make_undumpable();
    // A window that turns the connection down closes it while the prompt is on its way.
    (void)::signal(SIGPIPE, SIG_IGN);
    const char* path = std::getenv("SOLVANE_ASKPASS_SOCKET");
    if (path == nullptr) return 1;
    platform::Fd socket = connect_to(path);
    if (!socket.valid() || !echo_challenge(socket.get()) ||
        !send_prompt(socket.get(), argc > 1 ? argv[1] : nullptr))
        return 1;
    platform::WipingText answer = read_answer(socket.get());
    if (answer.empty() || answer.view().back() != '\n') return 1;
    return platform::write_all(STDOUT_FILENO, answer.view()) ? 0 : 1;
}
