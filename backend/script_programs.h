#pragma once
// The programs the update script finds by name along its own PATH, and whether they may run.
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace backend {

// The search path of the detector and of the update script (its PATH line), in order.
inline constexpr std::string_view script_search_path =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The managers the update script runs as root.
inline constexpr std::string_view privileged_manager_names[] = {"pacman", "apt", "dnf", "snap"};

// The first file called `name` along script_search_path that is not a directory and has an
// execute bit: what the script's `command -v` finds as the user, or what root finds when the
// privileged part runs the name (root may run a file that the user may not). Nothing when there
// is none.
std::optional<std::string> script_program(std::string_view name);

// Every name the script looks up (the five managers, sudo and bash): fails, naming the path, when
// a first match does not pass the trust test once resolved to its canonical path.
platform::Status check_script_programs();

// Whether the script's own search finds pacman, apt, dnf or snap, so that its sudo asks for the
// password.
bool script_finds_privileged_manager();

}  // namespace backend
