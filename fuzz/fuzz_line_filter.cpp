// The detector's line filter on any line, its white-space trimming checked against a reference
// that matches the UTF-8 encodings of the white-space characters byte for byte, and its file-name
// rule against a reference that splits at every "/".
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/detection.h"
#include "backend/trust.h"
#include "fuzz/fuzz_support.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace {

// Every character with the Unicode White_Space property, UTF-8 encoded.
constexpr std::array<std::string_view, 25> white_space = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::string_view reference_trim(std::string_view text) {
    // Repeats until a whole pass removes nothing, since the table order need not match the text.
    // For a space followed by a tab, the first pass tries the tab too early and removes only the
    // space; the second removes the tab.
    for (bool cut = true; cut;) {
        cut = false;
        for (std::string_view space : white_space)
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                cut = true;
            }
    }
    for (bool cut = true; cut;) {
        cut = false;
        for (std::string_view space : white_space)
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                cut = true;
            }
    }
    return text;
}

// "/usr/bin/./" splits into "", "usr", "bin", "." and "", which gives "bin". A path with only
// empty and "." pieces gives nothing, and so does one whose last remaining piece is "..".
std::optional<std::string_view> reference_last_component(std::string_view path) {
    std::vector<std::string_view> components;
    size_t start = 0;
    for (size_t slash; (slash = path.find('/', start)) != std::string_view::npos; start = slash + 1)
        components.push_back(path.substr(start, slash - start));
    // The piece after the last slash, or the whole path when it has none; it may be empty.
    components.push_back(path.substr(start));
    std::optional<std::string_view> last;
    for (std::string_view component : components)
        if (!component.empty() && component != ".") last = component;
    // An empty optional never equals "..", so the case of no component falls through to the return
    // below.
    if (last == "..") return std::nullopt;
    return last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view line = fuzz::as_text(data, size);
    // Replacing invalid sequences leaves the line unchanged exactly when it was valid UTF-8.
    const bool valid = platform::lossy_utf8(line) == line;

    const std::string_view trimmed = platform::trim_white_space(line);
    // Compares addresses, not contents: the result must be a view into the line itself, even when
    // it is empty.
    FUZZ_CHECK(trimmed.data() >= line.data() &&
               trimmed.data() + trimmed.size() <= line.data() + line.size());
    FUZZ_CHECK(platform::trim_white_space(trimmed) == trimmed);
    // The reference matches raw bytes, which agrees with whole characters only in valid UTF-8. The
    // other checks apply to any bytes.
    if (valid) FUZZ_CHECK(trimmed == reference_trim(line));

    const auto file_name = platform::last_path_component(trimmed);
    FUZZ_CHECK(file_name == reference_last_component(trimmed));
    if (file_name)
        FUZZ_CHECK(!file_name->empty() && file_name->find('/') == std::string_view::npos);

    const auto manager = backend::filter_detector_line(line);
    // A rejected line is not checked further; only an accepted one must satisfy these rules.
    if (manager) {
        FUZZ_CHECK(file_name && backend::manager_kind_named(*file_name) == manager->kind);
        // Turning the name into a kind and back must return the same spelling, so a kind cannot be
        // reached through a variant of its name.
        FUZZ_CHECK(backend::manager_name(manager->kind) == *file_name);
        FUZZ_CHECK(manager->path.starts_with('/'));
        FUZZ_CHECK(backend::is_trusted_executable(manager->path));
    }
    return 0;
}
