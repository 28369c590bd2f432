#pragma once
#include <string>

#include "core/run_context.h"

namespace nx {

inline constexpr const char* kPreOpenBatch = "TEMP.BAT";

/// The port and interrupt that the host's channel record file gives one channel.
struct ChannelRecord {
  int port = 0;  // 1-4 = COM1-COM4, any other value a base address
  int irq = 0;   // 0 = the port's standard interrupt
  bool empty = true;  // every byte of the record is 0, or the file ends before it
};

/// Reads record `number` (counted from 1, 64 bytes each) of the channel record file at `path`.
/// A missing file is created empty; bytes beyond the end of the file read as zeros. Throws
/// FatalError for record 0 or a file that cannot be opened or created.
ChannelRecord readChannelRecord(const std::string& path, long number);

/// Reads the line settings, checks the channel number (endRun unless 0 < n < 65), reads the
/// channel's port and interrupt from the channel record file (an empty record throws
/// FatalError: "channel 9 has no port in CHANNELS.DAT (record 9 is empty)"), names the port in
/// ctx.portName, checks what the run will read after the call (checkCallInputs), sends the
/// pre-open commands when switched on (TEMP.BAT written, the texts sent to the port,
/// TEMP.BAT removed) and opens the serial line.
void prepareLine(RunContext& ctx, ChannelNumber channelNumber);

}  // namespace nx
