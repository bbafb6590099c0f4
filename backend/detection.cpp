/*
 * Runs the detector script and turns its printed lines into a list of managers. The script is
 * located from the installation root, started under a bash that passed the trust test, and its
 * output goes line by line through filter_detector_line, which drops whatever it does not accept.
 * No result is cached, so each call starts the script again.
 */
#include "backend/detection.h"

#include "backend/script_programs.h"
#include "backend/trust.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace backend {
namespace {

constexpr const char* detector_relative_path = "scripts/detect-package-managers.sh";

}  // namespace

std::string detector_path() {
    // Without a known executable, relative to the working directory as if it held the programs.
    const std::string root = platform::installation_root().value_or("./../..");
    return platform::join_path(root, detector_relative_path);
}

platform::Result<std::vector<DetectedManager>> detect_with_script(const std::string& detector) {
    auto bash = trusted_system_program("bash");
    if (!bash) return platform::fail("a trusted system Bash executable was not found");

    platform::Command command(*bash);
    command.arg(detector);
    // Inherited variables could change what bash does: BASH_ENV, for one, names a file that a
    // non-interactive bash sources before the script.
    command.clear_environment = true;
    command.env("PATH", std::string(script_search_path)).env("LC_ALL", "C");
    command.stdin_mode = platform::Stdio::Null;
    // Standard error is collected with the output and dropped; the exit status is ignored.
    auto collected = platform::run_collect(std::move(command), platform::collected_output_limit);
    if (!collected)
        return platform::fail("could not run package-manager detector: " + collected.error());

    std::string text = platform::lossy_utf8(collected->standard_output);
    std::vector<DetectedManager> managers;
    // Printed order and repeats are kept, so a manager printed on two accepted lines is listed
    // twice.
    for (std::string_view line : platform::split_lines(text))
        if (auto manager = filter_detector_line(line)) managers.push_back(std::move(*manager));
    return managers;
}

std::vector<DetectedManager> detect_package_managers() {
    auto managers = detect_with_script(detector_path());
    if (!managers) return {};
    return std::move(*managers);
}

}  // namespace backend
