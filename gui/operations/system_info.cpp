#include "gui/operations/system_info.h"

#include <sys/stat.h>

#include <optional>

#include "backend/detection.h"
#include "gui/operations/locations.h"
#include "gui/operations/work.h"
#include "platform/bounded_file.h"
#include "platform/text.h"

namespace operations {
namespace {

#if defined(__x86_64__)
constexpr std::string_view architecture = "x86_64";
#else
#error "Solvane is built for x86-64 only"
#endif

constexpr std::string_view unknown = "Unknown";
constexpr std::string_view pretty_name_key = "PRETTY_NAME=";

// os-release and the kernel release are a few hundred bytes; anything else at their paths reads
// as unreadable.
constexpr size_t system_file_limit = 64 * 1024;

std::optional<std::string> read_file(const std::string& path) {
    auto contents = platform::read_bounded_file(path, system_file_limit);
    if (!contents) return std::nullopt;
    return std::move(*contents);
}

}  // namespace

// The first line that starts exactly with PRETTY_NAME=, with its surrounding double quotes removed
// (single quotes and escapes stay as they are).
std::string distribution(const std::string& os_release) {
    auto contents = read_file(os_release);
    if (!contents) return std::string(unknown);
    for (std::string_view line : platform::split_lines(*contents)) {
        if (!line.starts_with(pretty_name_key)) continue;
        line.remove_prefix(pretty_name_key.size());
        while (line.starts_with('"')) line.remove_prefix(1);
        while (line.ends_with('"')) line.remove_suffix(1);
        return std::string(line);
    }
    return std::string(unknown);
}

namespace {

std::string kernel(const std::string& kernel_release) {
    auto contents = read_file(kernel_release);
    if (!contents) return std::string(unknown);
    return std::string(platform::trim_white_space(*contents));
}

// Detection order, repeats kept; a detection failure counts as nothing found.
std::string package_managers(const std::string& detector) {
    std::string names;
    if (auto detected = backend::detect_with_script(detector)) {
        for (const auto& manager : *detected) {
            if (!names.empty()) names += ", ";
            names += backend::manager_name(manager.kind);
        }
    }
    return names.empty() ? "None detected" : names;
}

// Any kind of file counts, links followed; any failure to read its status means "not generated".
std::string_view script_state(const std::string& update_script) {
    struct stat status;
    return ::stat(update_script.c_str(), &status) == 0 ? "Generated" : "Not generated";
}

}  // namespace

SystemInfoSources running_system_sources() {
    // Without a home directory no script can have been generated: no path reads as "not
    // generated".
    return {"/etc/os-release", "/proc/sys/kernel/osrelease", backend::detector_path(),
            update_script_file().value_or("")};
}

std::string system_info_report(const SystemInfoSources& sources) {
    std::string report = "Distribution: " + distribution(sources.os_release);
    report += "\nArchitecture: ";
    report += architecture;
    report += "\nKernel: " + kernel(sources.kernel_release);
    report += "\nPackage Managers: " + package_managers(sources.detector);
    report += "\nUpdate Script: ";
    report += script_state(sources.update_script);
    return report;
}

std::vector<SystemInfoRow> system_info_rows(std::string_view report) {
    std::vector<SystemInfoRow> rows;
    for (std::string_view line : platform::split_lines(report)) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        rows.push_back({platform::trim_white_space(line.substr(0, colon)),
                        platform::trim_white_space(line.substr(colon + 1))});
    }
    return rows;
}

Outcome system_info() { return system_info_report(running_system_sources()); }

}  // namespace operations
