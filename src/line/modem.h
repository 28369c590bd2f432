#pragma once
#include "core/run_context.h"

namespace nx {

/// Status row 6: sends the set-up string three times (the first two answers drained) and waits
/// for "OK"; "ERROR" ends the run with "Error!" on row 21.
void initModem(RunContext& ctx);

/// Status row 7: dials ctx.phoneNumber and waits for "CONNECT"; "NO CARRIER" ends the run with
/// "Error!" on row 21.
void dialService(RunContext& ctx);

}  // namespace nx
