#pragma once
#include <string_view>

#include "core/run_context.h"

namespace nx {

/// The whole run for one channel, given the command tail. Never returns: ends by throwing
/// RunEnded, with ctx.end telling how. An empty tail (or blanks only) gets its red message and
/// ends at once, the line untouched. Any FatalError, PlatformError or other failure inside the
/// run ends in onFatalError, with the failure's message as the reason of the end.
[[noreturn]] void runCall(RunContext& ctx, std::string_view commandTail);

}  // namespace nx
