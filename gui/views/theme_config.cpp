#include "gui/views/theme_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/operations/locations.h"
#include "gui/views/theme.h"
#include "platform/bounded_file.h"
#include "platform/fd.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace gui {

platform::Result<std::string> theme_config_path() {
    auto directory = operations::xdg_path("XDG_CONFIG_HOME", ".config");
    if (!directory) return platform::fail(directory.error());
    return platform::join_path(*directory, "Merrow/Solvane.conf");
}

std::string_view theme_from_config_text(std::string_view text) {
    constexpr std::string_view key = "theme=";
    for (std::string_view line : platform::split_lines(text)) {
        if (!line.starts_with(key)) continue;
        if (const ThemePalette* palette = find_theme_palette(line.substr(key.size())))
            return palette->id;
    }
    return default_theme_id;
}

// The file is one short line; a pipe, a device or a large file is no theme file.
constexpr size_t theme_config_limit = 4096;

std::string read_theme_config(const std::string& path) {
    std::string text;
    auto content = platform::read_bounded_file(path, theme_config_limit);
    if (content && platform::is_utf8(*content)) text = std::move(*content);
    return std::string(theme_from_config_text(text));
}

platform::Status save_theme(std::string_view id) {
    auto config_path = theme_config_path();
    if (!config_path) return platform::fail(config_path.error());
    const std::string& path = *config_path;
    if (auto directory = platform::parent_path(path)) {
        if (auto created = platform::create_directories(*directory, 0777); !created) return created;
    }
    // Opened without waiting (a FIFO would hold the window's thread until a reader came) and
    // without truncating: only a regular file is written, and only once it is known to be one.
    platform::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!file.valid()) return platform::fail(platform::last_os_error());
    struct stat status;
    if (::fstat(file.get(), &status) != 0) return platform::fail(platform::last_os_error());
    if (!S_ISREG(status.st_mode)) return platform::fail(path + " is not a regular file");
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags == -1 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::ftruncate(file.get(), 0) != 0)
        return platform::fail(platform::last_os_error());
    std::string content = "[appearance]\ntheme=" + std::string(id) + "\n";
    return platform::write_all(file.get(), content);
}

}  // namespace gui
