#pragma once
#include <cstddef>
#include <string>

#include "core/run_context.h"

namespace nx {

inline constexpr const char* kPreOpenBatch = "TEMP.BAT";

/// A record of the host's channel record file: `bytes` long, one per channel, counted from 1;
/// the port and the interrupt are little-endian 16-bit numbers at their offsets, and the other
/// bytes are the host's own.
struct ChannelRecordLayout {
  std::size_t bytes;
  std::size_t portAt;
  std::size_t irqAt;
};
inline constexpr ChannelRecordLayout kChannelRecord{64, 48, 54};

/// The port and interrupt that the host's channel record file gives one channel.
struct ChannelRecord {
  int port = 0;  // 1-4 = COM1-COM4, any other value a base address
  int irq = 0;   // 0 = the port's standard interrupt
  bool empty = true;  // every byte of the record is 0, or the file ends before it
};

/// Reads record `number` (counted from 1, kChannelRecord.bytes each) of the channel record file
/// at `path`.
/// A missing file is created empty; bytes beyond the end of the file read as zeros. Throws
/// FatalError for record 0 or a file that cannot be opened or created.
ChannelRecord readChannelRecord(const std::string& path, long number);

/// Why a run ends at a channel whose record is empty (ChannelRecord::empty): "channel 9 has no
/// port in CHANNELS.DAT (record 9 is empty)".
std::string noPortReason(ChannelNumber channelNumber, const std::string& path);

/// Reads the line settings, checks the channel number (endRun unless it is in range), reads the
/// channel's port and interrupt from the channel record file (an empty record throws
/// FatalError: noPortReason), names the port in
/// ctx.portName, checks what the run will read after the call (checkCallInputs), refuses a
/// pre-open command or modem set-up string that dials (refuseDialCommands), sends the
/// pre-open commands when switched on (TEMP.BAT written, the texts sent to the port,
/// TEMP.BAT removed) and opens the serial line.
void prepareLine(RunContext& ctx, ChannelNumber channelNumber);

}  // namespace nx
