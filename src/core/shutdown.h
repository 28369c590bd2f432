#pragma once
#include <string>

#include "core/run_context.h"

namespace nx {

/// The single end of a run: stores the outcome of `kind` (outcomeOf) in NIMBORAX.DAT, records
/// how the run ended (`kind`, and `reason`, one line for the operator), closes the line
/// (unless the command tail was refused: NoChannel opens nothing) and the request list, then
/// throws RunEnded. The caller has put the end's words on the screen before. An outcome that
/// cannot be written throws FatalError instead.
[[noreturn]] void endRun(RunContext& ctx, EndKind kind, std::string reason);

/// The end for a failure no operation handles: "A Fatal error has occured!" in red at the
/// cursor, then endRun with the failure's own description as the reason (never shown on the
/// screen). No outcome is stored.
[[noreturn]] void onFatalError(RunContext& ctx, std::string reason);

}  // namespace nx
