// The PAM test: does sudo's authentication stack use pam_fprintd.so?

#include "gui/fingerprint/fingerprint.h"
#include "platform/bounded_file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace fingerprint {
namespace {

constexpr size_t most_files = 32;
constexpr std::string_view fingerprint_module = "pam_fprintd.so";

// Far above any real PAM file.
constexpr size_t pam_file_limit = 256 * 1024;

std::optional<std::string> read_text(const std::string& path) {
    auto bytes = platform::read_bounded_file(path, pam_file_limit);
    if (!bytes || !platform::is_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

bool pam_supports_fingerprint(std::string_view directory, std::string_view service,
                              std::set<std::string>& visited) {
    if (visited.size() >= most_files) return false;
    // The name is recorded before the file is read, so files that include each other end the
    // recursion here. Answering false for a repeat loses nothing: a match in the earlier reading
    // ends the whole search with true by itself. Unreadable files count towards the limit too.
    if (!visited.emplace(service).second) return false;
    auto text = read_text(platform::join_path(directory, service));
    if (!text) return false;

    auto included = [&](const std::vector<std::string_view>& words, size_t index) {
        return index < words.size() && pam_supports_fingerprint(directory, words[index], visited);
    };

    for (std::string_view line : platform::split_lines(*text)) {
        // Without a '#', find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        auto words = platform::split_words(line);
        if (words.empty()) continue;
        // A leading "-" only tells PAM not to log a missing module, so "-auth" counts as "auth".
        std::string_view type = words[0];
        while (type.starts_with('-')) type.remove_prefix(1);

        if (type == "auth") {
            size_t next = 1;
            if (next < words.size() && (words[next] == "include" || words[next] == "substack")) {
                if (included(words, next + 1)) return true;
                continue;
            }
            // A bracketed control may span several words. In "auth [success=1 default=ignore]
            // pam_fprintd.so" next moves from 1 to 2, the word ending in ']', and the step below
            // brings it to the module at 3.
            if (next < words.size() && words[next].starts_with('[')) {
                while (next < words.size() && !words[next].ends_with(']')) ++next;
            }
            ++next;  // past the control
            // Comparing the last component also matches a module given by its full path.
            if (next < words.size() &&
                platform::last_path_component(words[next]) == fingerprint_module)
                return true;
        } else if (type == "@include") {
            if (included(words, 1)) return true;
        }
    }
    return false;
}

}  // namespace fingerprint
