#pragma once
#include <string>

#include "platform/result.h"

namespace operations {

// Runs the console backend into a fresh generation directory and moves its script over the user's
// copy. Success text: "The update script was generated successfully."
platform::Result<std::string> generate();

}  // namespace operations
