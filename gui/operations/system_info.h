#pragma once
// The short system report of the "System Info" button, and its split into table rows for the
// dialog. Both are pure reads: nothing is cached between calls.
#include <string>
#include <string_view>
#include <vector>

namespace operations {

// The files the report reads. The running system's are the fixed ones; tests point them at
// fixtures.
struct SystemInfoSources {
    std::string os_release;
    std::string kernel_release;
    std::string detector;
    std::string update_script;
};

// /etc/os-release, /proc/sys/kernel/osrelease, the detector beside the executable and the user's
// generated update script.
SystemInfoSources running_system_sources();

// The PRETTY_NAME value of the os-release file at `os_release` without its surrounding double
// quotes, or "Unknown" when the file cannot be read or has none.
std::string distribution(const std::string& os_release);

// Five lines "Distribution: …\nArchitecture: …\nKernel: …\nPackage Managers: …\nUpdate Script: …"
// without a final line feed. Every unreadable source has a fallback value, so it never fails.
std::string system_info_report(const SystemInfoSources& sources);

struct SystemInfoRow {
    std::string_view label;
    std::string_view value;
};

// One row per line that holds a ":", split at its first ":" and trimmed; the rows refer into
// `report`.
std::vector<SystemInfoRow> system_info_rows(std::string_view report);

}  // namespace operations
