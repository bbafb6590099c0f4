#pragma once
// Where the installation takes its application image from, and where it stages its files. The
// installation itself, operations::install, is declared with the other operations in work.h.
#include <string>
#include <string_view>

namespace operations {

// The image a setup build carries: "../share/solvane/payload/Solvane-x86_64.AppImage" from the
// executable directory when that is a regular file (links followed), otherwise
// "Solvane-x86_64.AppImage" beside the executable, untested: a missing copy surfaces when staging.
std::string payload_image(std::string_view executable_directory);

}  // namespace operations
