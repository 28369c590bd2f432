#include "core/channel_record.h"

#include <array>
#include <cerrno>
#include <cstdint>

#include "core/files.h"
#include "platform/files/file.h"
#include "platform/files/path_probe.h"

namespace nx {
namespace {

using RecordBytes = std::array<unsigned char, kChannelRecord.bytes>;

std::int16_t littleEndian16(const RecordBytes& record, std::size_t offset) {
  return static_cast<std::int16_t>(record[offset] | (record[offset + 1] << 8));
}

}  // namespace

ChannelRecord readChannelRecord(const std::string& path, long number) {
  File in;
  if (const PlatformStatus opened = in.open(path, File::Mode::Input); !opened) {
    // A name that is not there is most often a slip in item 5: an empty file made in its
    // place would only move the fault to the port it seemed to name.
    if (opened.code == ENOENT && nameExists(path))
      throw FatalError(path + " is a dangling link: refused");
    if (opened.code == ENOENT)
      throw FatalError(path + ", item 5 of NIMBORAX.CFG, does not exist");
    throw FatalError(opened.message);
  }
  if (number < 1) throw FatalError("bad channel record number " + std::to_string(number));

  // A record cut short by the end of the file keeps zeros where the file has no bytes.
  RecordBytes record{};
  std::size_t got = 0;
  requireFile(in.readAt(static_cast<long long>(number - 1) * static_cast<long long>(record.size()),
                        record.data(), record.size(), got));
  long long size = 0;
  requireFile(in.size(size));
  bool empty = true;
  for (unsigned char b : record) empty = empty && b == 0;
  return ChannelRecord{littleEndian16(record, kChannelRecord.portAt),
                       littleEndian16(record, kChannelRecord.irqAt), empty, size};
}

std::string noPortReason(ChannelNumber channelNumber, const std::string& path) {
  return "channel " + channelNumber.shown() + " has no port in " + path + " (record " +
         std::to_string(channelNumber.whole()) + " is empty)";
}

}  // namespace nx
