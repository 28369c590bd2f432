#pragma once
#include "run/run_context.h"

namespace nx {

inline constexpr const char* kPreOpenBatch = "TEMP.BAT";

/// Reads the line settings, checks the channel number (endRun unless 0 < n < 65), reads the
/// channel's port and interrupt from the channel record file, sends the pre-open commands when
/// switched on (TEMP.BAT written, the texts sent to the port, TEMP.BAT removed) and opens the
/// serial line.
void prepareLine(RunContext& ctx, float channelNumber);

}  // namespace nx
