// The Install operation: stage the payload image, the icon, the launcher and sudo's askpass in a
// private temporary directory, copy them into place with one root script, then start the installed
// image.
#include "gui/operations/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "gui/operations/locations.h"
#include "gui/operations/privileged.h"
#include "gui/operations/work.h"
#include "platform/fd.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp.h"

namespace operations {
namespace {

// The image and the askpass go next to their final names first and are then moved over them, so a
// running copy of the old ones keeps its file; icon and launcher are written in place.
constexpr std::string_view install_script =
    "set -e\n"
    "install -Dm755 \"$1\" \"${2}.new\"\n"
    "mv -f \"${2}.new\" \"$2\"\n"
    "install -Dm644 \"$3\" \"$4\"\n"
    "install -Dm644 \"$5\" \"$6\"\n"
    "install -Dm755 \"$7\" \"${8}.new\"\n"
    "mv -f \"${8}.new\" \"$8\"\n";

constexpr std::string_view icon_svg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1em\" height=\"1em\" "
    "viewBox=\"0 0 24 24\">\n"
    "\t<path d=\"M0 0h24v24H0z\" fill=\"none\" />\n"
    "\t<path fill=\"#4fb2ff\" d=\"M9 1v6H5l7 7l7-7h-4V1zM5 16v2h14v-2zm0 4v2h14v-2z\" "
    "stroke-width=\"1.05\" stroke=\"#202020\" />\n"
    "</svg>\n";

constexpr std::string_view setup_complete_text =
    "Setup complete. Solvane is available from your applications menu.";

std::string desktop_entry() {
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Solvane\n"
        "Comment=Update your Linux system through a graphical interface\n";
    entry += "Exec=" + std::string(installed_image_path) + "\n";
    entry += "Icon=" + std::string(installed_icon_path) + "\n";
    entry +=
        "Terminal=false\n"
        "Categories=System;Settings;\n"
        "StartupNotify=true\n"
        "StartupWMClass=solvane\n";
    return entry;
}

bool is_regular_file(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A new file holding a byte-for-byte copy of `from`, with the permission bits of `from`.
platform::Status copy_with_permissions(const std::string& from, const std::string& to) {
    platform::Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid()) return platform::fail(platform::last_os_error());
    struct stat status;
    if (::fstat(source.get(), &status) != 0) return platform::fail(platform::last_os_error());
    platform::Fd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!target.valid()) return platform::fail(platform::last_os_error());
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(source.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return platform::fail(platform::last_os_error());
        if (got == 0) break;
        if (auto written = platform::write_all(target.get(), {buffer, static_cast<size_t>(got)});
            !written)
            return written;
    }
    if (::fchmod(target.get(), status.st_mode & 0777) != 0)
        return platform::fail(platform::last_os_error());
    return {};
}

// A new file with mode 0666 less the umask.
platform::Status write_new_file(const std::string& path, std::string_view contents) {
    platform::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file.valid()) return platform::fail(platform::last_os_error());
    return platform::write_all(file.get(), contents);
}

std::string launch_failed_text(const std::string& error) {
    return "Setup complete, but automatic launch failed: " + error +
           ". Open Solvane from your applications menu.";
}

// Starts the installed image as the user with every standard stream on the null device; a
// detached thread reaps it whenever it ends. The installation stands either way.
std::string launch_installed_image() {
    platform::Command command{std::string(installed_image_path)};
    command.streams(platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null);
    auto child = platform::spawn(command);
    if (!child) return launch_failed_text(child.error());
    try {
        std::thread([launched = std::move(*child)]() mutable { (void)launched.wait(); }).detach();
    } catch (const std::system_error& error) {
        // Nothing would reap it: its handle has killed and reaped it already, so it is reported
        // as not launched and the user starts it from the menu.
        return launch_failed_text(platform::os_error_text(error.code().value()));
    }
    return std::string(setup_complete_text);
}

}  // namespace

std::string payload_image(std::string_view executable_directory) {
    std::string first = platform::join_path(executable_directory,
                                            "../share/solvane/payload/Solvane-x86_64.AppImage");
    if (is_regular_file(first)) return first;
    return platform::join_path(executable_directory, "Solvane-x86_64.AppImage");
}

Outcome install(platform::WipingText password, bool fingerprint, const EventSender& events) {
    auto directory = executable_directory();
    if (!directory) return platform::fail(directory.error());
    std::string payload = payload_image(*directory);

    // Mode 0700: the root script installs whatever it finds here, so no other user may swap it.
    auto staging = platform::TempDir::create(system_temp_directory());
    if (!staging) return platform::fail(staging.error());
    std::string staged_payload = platform::join_path(staging->path(), "payload.AppImage");
    std::string staged_icon = platform::join_path(staging->path(), "icon.svg");
    std::string staged_launcher = platform::join_path(staging->path(), "launcher.desktop");
    std::string staged_askpass = platform::join_path(staging->path(), "askpass");

    if (auto copied = copy_with_permissions(payload, staged_payload); !copied)
        return platform::fail("Cannot stage updater payload: " + copied.error());
    if (auto written = write_new_file(staged_icon, icon_svg); !written)
        return platform::fail(written.error());
    if (auto written = write_new_file(staged_launcher, desktop_entry()); !written)
        return platform::fail(written.error());
    // The askpass of this release, beside the setup window: the installed image speaks with it.
    if (auto copied = copy_with_permissions(platform::join_path(*directory, "solvane-askpass"),
                                            staged_askpass);
        !copied)
        return platform::fail("Cannot stage the password helper: " + copied.error());

    constexpr std::string_view tools[] = {"install", "mv"};
    RootScript copy_into_place{
        install_script,
        tools,
        "orvik-gui",
        {staged_payload, std::string(installed_image_path), staged_icon,
         std::string(installed_icon_path), staged_launcher, std::string(installed_launcher_path),
         staged_askpass, std::string(installed_askpass_path)}};
    if (auto ran = run_as_root(copy_into_place, std::move(password), fingerprint, events); !ran)
        return platform::fail(ran.error());

    return launch_installed_image();
}

}  // namespace operations
