#pragma once
// Output as package managers write it during a system update: short and long lines, progress
// lines with carriage returns, and text in other scripts.
#include <string>

namespace bench {

// `bytes` bytes of such output, a few fewer where the cut would split a character.
std::string package_manager_output(size_t bytes);

}  // namespace bench
