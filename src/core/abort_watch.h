#pragma once
#include "core/run_context.h"

namespace nx {

/// The abort watch: ESC ends the run with outcome 2 (DTR lowered); a carrier lost while
/// Online ends it with outcome 3; otherwise rewrites the carrier status line on row 20 and
/// returns: true when it took a key (any key but ESC, which is dropped). Never waits.
bool pollAbort(RunContext& ctx);

}  // namespace nx
