#pragma once
// The whole behaviour of the console program: detect, report on stdout, write the script.
#include "platform/result.h"

namespace backend {

platform::Status run();

}  // namespace backend
