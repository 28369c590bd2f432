#pragma once
#include <string_view>

#include "run/run_context.h"

namespace nx {

/// The whole run for one channel, given the command tail. Never returns: ends by throwing
/// RunEnded (after onFatalError for any FatalError or other failure inside it).
[[noreturn]] void runCall(RunContext& ctx, std::string_view commandTail);

}  // namespace nx
