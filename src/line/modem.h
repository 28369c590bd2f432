#pragma once
#include "core/run_context.h"

namespace nx {

/// Right after the open: what was received before goes, and DTR drops, so that a modem set to
/// hang up on DTR (&D2) ends a call left up. The clock reading at the drop.
double dropDtrForSetUp(RunContext& ctx);

/// DTR up again once it has been down for half a second since `droppedAt`: such a modem
/// neither takes commands nor dials while DTR is down.
void raiseDtrForSetUp(RunContext& ctx, double droppedAt);

/// After log-out: DTR down (the call's budget in seconds stops), 3 seconds for the modem to
/// drop the call (nothing looked at meanwhile), then a bare line end.
void hangUp(RunContext& ctx);

/// Status row 6: sends the set-up string three times (the first two answers drained) and waits
/// for "OK"; "ERROR" ends the run with "Error!" on row 21.
void initModem(RunContext& ctx);

/// Status row 7: the call's budget in seconds starts (startCallClock), dials ctx.phoneNumber
/// and waits for "CONNECT"; "NO CARRIER" ends the run with
/// "Error!" on row 21.
void dialService(RunContext& ctx);

}  // namespace nx
