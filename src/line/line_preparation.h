#pragma once
#include <string>

#include "core/channel_record.h"
#include "core/run_context.h"

namespace nx {

inline constexpr const char* kPreOpenBatch = "TEMP.BAT";

/// Reads the run's set-up (readSetUp, core/preflight.h) with the line's own port check:
/// a configuration that cannot be read throws FatalError; a channel number out of range ends
/// the run (endRun); any other error of the set-up throws FatalError in its words, before
/// anything reaches the port or any file is written. Then names the port in ctx.portName,
/// sends the pre-open commands when switched on (TEMP.BAT written, the texts sent to the
/// port, TEMP.BAT removed) and opens the serial line.
void prepareLine(RunContext& ctx, ChannelNumber channelNumber);

}  // namespace nx
