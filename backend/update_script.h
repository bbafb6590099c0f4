#pragma once
// The fixed bash update-script template and its atomic writer.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace backend {

// The template, byte for byte.
extern const std::string_view update_script_template;

// Writes `contents` through an exclusive temporary file beside `path` and one rename.
platform::Status write_script(const std::string& path, std::string_view contents);

// The template when detection finds at least one manager, else
// "no supported package managers were detected".
platform::Result<std::string> current_update_script();

}  // namespace backend
