#pragma once
#include "core/run_context.h"

namespace nx {

/// The single end of a run: closes the line and the request list, then throws RunEnded.
[[noreturn]] void endRun(RunContext& ctx);

/// The end for a failure no operation handles: "A Fatal error has occured!" in red at the
/// cursor, then endRun. No outcome is stored.
[[noreturn]] void onFatalError(RunContext& ctx);

}  // namespace nx
