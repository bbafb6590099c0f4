// The theme configuration reader on any file: it always yields one of the themes, the default for
// a file that is not UTF-8, and otherwise the id of the first "theme=" line naming a theme.
#include <string>

#include "fuzz/fuzz_support.h"
#include "gui/views/theme.h"
#include "gui/views/theme_config.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace {

// The theme the first line "theme=<known id>" names, lines split at '\n', a '\r' before it
// dropped (a CR that ends the file without a line feed stays part of the line).
std::string_view first_named_theme(std::string_view text) {
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        const bool line_feed = end != std::string_view::npos;
        if (!line_feed) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line_feed && line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("theme=") && gui::find_theme_palette(line.substr(6)))
            return gui::find_theme_palette(line.substr(6))->id;
        start = end + 1;
    }
    return gui::default_theme_id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string_view contents = fuzz::as_text(data, size);
    const std::string path = platform::join_path(fuzz::scratch_directory(), "Solvane.conf");
    fuzz::write_file(path, contents);

    const std::string theme = gui::read_theme_config(path);
    FUZZ_CHECK(gui::find_theme_palette(theme) != nullptr);
    const bool utf8 = platform::lossy_utf8(contents) == contents;
    FUZZ_CHECK(theme == (utf8 ? first_named_theme(contents) : gui::default_theme_id));
    FUZZ_CHECK(gui::theme_from_config_text(contents) == first_named_theme(contents));
    return 0;
}
