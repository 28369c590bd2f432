#pragma once
#include "core/run_context.h"

namespace nx {

inline constexpr const char* kOutcomeFile = "NIMBORAX.DAT";

/// Stores one byte, the code, at the channel's position of NIMBORAX.DAT (created when missing,
/// a gap filled with zeros); no other byte is touched. Throws FatalError when it cannot.
void writeOutcome(RunContext& ctx, OutcomeCode code);

}  // namespace nx
