#include "backend/run.h"

namespace backend {

platform::Status run() { return platform::fail("not built yet"); }

}  // namespace backend
