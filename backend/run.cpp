#include "backend/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backend/detection.h"
#include "backend/update_script.h"
#include "platform/display_text.h"

namespace backend {
namespace {

constexpr const char* default_output_path = "./scripts/update-script-output.sh";

// The report goes through C stdio's stdout, which the program entry flushes before it writes an
// "ERROR: " line; a failing standard output does not stop the run.
void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

platform::Status run() {
    // Step 1: the output path, byte for byte; absent or empty means the default.
    const char* variable = std::getenv("SOLVANE_SCRIPT_OUTPUT");
    std::string output_path = variable && *variable ? variable : default_output_path;

    // Steps 2 and 3: detection runs to completion before anything is printed.
    auto managers = detect_with_script(detector_path());
    if (!managers) return platform::fail(managers.error());

    // Steps 4 to 7: the report.
    print("Solvane\n====================\n\n");
    print("Detecting package managers...\n\n");
    if (managers->empty()) {
        print("No supported package managers detected.\n");
        std::fflush(stdout);
        return {};
    }
    print("Detected package managers:\n");
    for (const auto& manager : *managers) {
        print("  ");
        print(manager_name(manager.kind));
        print("\n");
    }
    std::fflush(stdout);

    // Step 8: the script.
    if (auto written = write_script(output_path, update_script_template); !written)
        return platform::fail("could not write " + platform::displayed_path(output_path) + ": " +
                              written.error());

    // Step 9.
    print("\nUpdate script prepared successfully.\n");
    std::fflush(stdout);
    return {};
}

}  // namespace backend
