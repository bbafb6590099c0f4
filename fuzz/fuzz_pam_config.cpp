// The PAM configuration reader with its includes: the input is up to four files, separated by a
// form feed, written as "sudo", "common-auth", "system-auth" and "fingerprint-auth" into a private
// directory that the reader starts from at "sudo".
#include <array>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "gui/fingerprint/fingerprint.h"
#include "platform/paths.h"

namespace {

constexpr std::array<std::string_view, 4> file_names = {"sudo", "common-auth", "system-auth",
                                                        "fingerprint-auth"};

std::string read_file(const std::string& path) {
    platform::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return {};
    auto bytes = platform::read_to_end(file.get());
    return bytes ? std::move(*bytes) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string& directory = fuzz::scratch_directory();
    std::string_view rest = fuzz::as_text(data, size);
    for (std::string_view name : file_names) {
        const size_t end = rest.find('\f');
        fuzz::write_file(platform::join_path(directory, name), rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }

    std::set<std::string> visited;
    const bool supported = fingerprint::pam_supports_fingerprint(directory, "sudo", visited);
    FUZZ_CHECK(visited.size() <= 32);
    FUZZ_CHECK(visited.contains("sudo"));
    if (supported) {
        // Some file that was read names the module.
        bool named = false;
        for (const auto& service : visited)
            named = named ||
                    read_file(platform::join_path(directory, service)).find("pam_fprintd.so") !=
                        std::string::npos;
        FUZZ_CHECK(named);
    }
    std::set<std::string> again;
    FUZZ_CHECK(fingerprint::pam_supports_fingerprint(directory, "sudo", again) == supported);
    FUZZ_CHECK(again == visited);
    return 0;
}
