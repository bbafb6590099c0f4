/*
 * Builds a fixed, repeatable sample of package-manager output, with no randomness: one counter
 * decides everything. package_manager_output counts n up from 0 and append_group adds one group of
 * lines per value, its format picked by n % 6. The names and versions come from remainders of n by
 * different small numbers, so they change from group to group. The text overshoots the wanted size
 * and is then cut back at a character boundary.
 */
#include "bench/package_output.h"

#include <string>

#include "platform/utf8.h"

namespace bench {
namespace {

// The last part starts at 1 and so does the first: version(0) is "1.0.0-1" and version(3) is
// "4.3.3-4".
std::string version(int n) {
    return std::to_string(n % 7 + 1) + "." + std::to_string(n % 13) + "." + std::to_string(n % 31) +
           "-" + std::to_string(n % 5 + 1);
}

std::string package(int n) {
    static const char* const stems[] = {
        "libssl",           "python3-urllib3", "linux-image-amd64",   "libgtk-4-1", "firefox-esr",
        "libreoffice-core", "systemd",         "mesa-vulkan-drivers", "zstd",       "glibc"};
    // A multiple of 3 keeps the bare stem: package(3) is "libgtk-4-1", package(4) is
    // "firefox-esr0".
    return std::string(stems[n % 10]) + (n % 3 ? std::to_string(n % 4) : "");
}

// One group of lines for package `n`, as apt, pacman, dnf, snap and flatpak print them.
void append_group(std::string& out, int n) {
    const std::string name = package(n), v = version(n), old = version(n + 3);
    switch (n % 6) {
        case 0:
            out += "Get:" + std::to_string(n) +
                   " http://deb.debian.org/debian bookworm/main amd64 " + name + " amd64 " + v +
                   " [" + std::to_string(n * 37 % 9000 + 12) + " kB]\n";
            out += "Preparing to unpack .../" + std::to_string(n % 90) + "-" + name + "_" + v +
                   "_amd64.deb ...\n";
            out += "Unpacking " + name + ":amd64 (" + v + ") over (" + old + ") ...\n";
            break;
        case 1:
            out += "Setting up " + name + ":amd64 (" + v + ") ...\n";
            out += "Paketlisten werden gelesen\u2026 Fertig\nПолучено " + std::to_string(n % 90) +
                   ",3 МБ за 2с (6 153 кБ/c)\n";
            break;
        case 2: {
            out +=
                ":: Synchronizing package databases...\n core is up to date\n extra is up to "
                "date\n";
            std::string list = "Packages (40) ";
            // Forty consecutive packages on a single line make the long line of the mix.
            for (int i = 0; i < 40; ++i) list += package(n + i) + "-" + version(n + i) + "  ";
            out += list + "\n\nTotal Download Size:   " + std::to_string(n % 400) + ".27 MiB\n";
            break;
        }
        case 3:
            // The carriage returns keep three progress states in one line, each overwriting the
            // last on a terminal; only the 100% state ends in a line feed. The count stays within
            // 1 to 40.
            out += "(" + std::to_string(n % 40 + 1) + "/40) upgrading " + name +
                   "                  [----------------] 0%\r(" + std::to_string(n % 40 + 1) +
                   "/40) upgrading " + name + "                  [########--------] 50%\r(" +
                   std::to_string(n % 40 + 1) + "/40) upgrading " + name +
                   "                  [################] 100%\n";
            break;
        case 4:
            out += "  Upgrading        : " + name + "-" + v +
                   ".fc39.x86_64                               " + std::to_string(n % 200 + 1) +
                   "/200 \n  Cleanup          : " + name + "-" + old + ".fc39.x86_64 \n";
            out += "Dépendances résolues. Téléchargement des paquets… ✓\n";
            break;
        default:
            out += "Updating app/org.gnome." + name + "/x86_64/stable\n" + "Info: org.gnome." +
                   name + " is end-of-life, with reason: superseded\n" + "snap \"" + name +
                   "\" has no updates available\n";
            break;
    }
}

}  // namespace

std::string package_manager_output(size_t bytes) {
    std::string out;
    for (int n = 0; out.size() < bytes; ++n) append_group(out, n);
    // The last group may end past `bytes`, perhaps with the limit inside a multi-byte character.
    // For 0 bytes the loop adds nothing and the result is empty.
    out.resize(platform::utf8_floor(out, bytes));
    return out;
}

}  // namespace bench
