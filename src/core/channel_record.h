#pragma once
#include <cstddef>
#include <string>

#include "core/channel_number.h"

namespace nx {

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
  long long fileBytes = 0;  // the size of the file it was read from
};

/// Reads record `number` (counted from 1, kChannelRecord.bytes each) of the channel record file
/// at `path`, which is only read, never created: the host keeps it. Bytes beyond the end of
/// the file read as zeros. Throws FatalError for record 0, a file that does not exist
/// ("CHANELS.DAT, item 5 of NIMBORAX.CFG, does not exist") and a file that cannot be opened.
ChannelRecord readChannelRecord(const std::string& path, long number);

/// Why a run ends at a channel whose record is empty (ChannelRecord::empty): "channel 9 has no
/// port in CHANNELS.DAT (record 9 is empty)".
std::string noPortReason(ChannelNumber channelNumber, const std::string& path);

}  // namespace nx
