#pragma once
// The reader of a streamed child's output: one thread for both of its pipes, so that the pieces
// reach the window in the order the child wrote them, also across the two streams.
#include "gui/operations/operation.h"
#include "platform/fd.h"

namespace operations {

// Sends every piece read from either pipe as one Output, converted on its own, in the order the
// pieces arrived; ends when both pipes reach end of file or have reported a read error. Owns the
// pipe ends and its copy of the sending end.
void read_output(platform::Fd standard_output, platform::Fd standard_error, EventSender events);

}  // namespace operations
