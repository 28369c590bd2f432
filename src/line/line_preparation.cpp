#include "line/line_preparation.h"

#include <array>
#include <cstdint>
#include <string>

#include "core/call_inputs.h"
#include "core/configuration.h"
#include "core/files.h"
#include "core/pause.h"
#include "core/shutdown.h"
#include "core/text_records.h"
#include "platform/files/stop_removal.h"
#include "platform/files/work_file.h"
#include "platform/serial/port_map.h"

namespace nx {
namespace {

constexpr double kPreOpenPause = 2.0;

// 8 data bits, no parity, one stop bit, RTS/CTS: the modem's own format.
LineFormat lineFormat(long baud) {
  return {baud, DataBits::Eight, Parity::None, StopBits::One, FlowControl::RtsCts};
}

using RecordBytes = std::array<unsigned char, kChannelRecord.bytes>;

std::int16_t littleEndian16(const RecordBytes& record, std::size_t offset) {
  return static_cast<std::int16_t>(record[offset] | (record[offset + 1] << 8));
}

/// Writes TEMP.BAT as the host's tools expect to find it, sends its three command texts to
/// the port's own device and removes it again. The texts go to the device directly, never
/// through a command interpreter, so nothing in them can run as a command. The batch is
/// written under this run's own work name and renamed into place, so that whatever stood at
/// TEMP.BAT (a link too) is replaced, never written through; a stop signal at any moment
/// until it is removed takes it away.
void sendPreOpenCommands(RunContext& ctx, const LineSettings& settings, int port) {
  const std::string redirect = " >COM" + bareNumber(port);
  RemovedOnStop placed(kPreOpenBatch);
  {
    WorkFile work(kPreOpenBatch);
    requireFile(work.create());
    TextWriter batch(work.file());
    writeTextLine(batch, "@ECHO OFF");
    for (const std::string& command : settings.preOpen)
      writeTextLine(batch, "ECHO " + command + redirect);
    batch.close();
    requireFile(work.commit());
  }
  // Gives the modem time to settle after the host let go of the port.
  pauseSeconds(ctx.clock, kPreOpenPause);
  try {
    for (const std::string& command : settings.preOpen) ctx.line.sendBeforeOpen(port, command);
  } catch (...) {
    // The batch is only a go-between: a port that cannot take the texts leaves none behind.
    (void)removeFile(kPreOpenBatch);
    throw;
  }
  requireFile(removeFile(kPreOpenBatch));
}

// The port as the operator maps it: its device, and the variable that maps it.
std::string portName(int port) {
  std::string device;
  const std::string variable = "NIMBORAX_PORT_" + std::to_string(port);
  return devicePathForPort(port, device) ? device + " (" + variable + ")" : variable;
}

}  // namespace

ChannelRecord readChannelRecord(const std::string& path, long number) {
  // Opened for reading only: the file belongs to the host and is never written here. A file
  // that does not exist yet is created empty, and every record reads as zeros.
  File in;
  requireFile(in.open(path, File::Mode::ReadOrCreate));
  if (number < 1) throw FatalError("bad channel record number " + std::to_string(number));

  // A record cut short by the end of the file keeps zeros where the file has no bytes.
  RecordBytes record{};
  std::size_t got = 0;
  requireFile(in.readAt(static_cast<long long>(number - 1) * static_cast<long long>(record.size()),
                        record.data(), record.size(), got));
  bool empty = true;
  for (unsigned char b : record) empty = empty && b == 0;
  return ChannelRecord{littleEndian16(record, kChannelRecord.portAt),
                       littleEndian16(record, kChannelRecord.irqAt), empty};
}

std::string noPortReason(ChannelNumber channelNumber, const std::string& path) {
  return "channel " + channelNumber.shown() + " has no port in " + path + " (record " +
         std::to_string(channelNumber.whole()) + " is empty)";
}

void prepareLine(RunContext& ctx, ChannelNumber channelNumber) {
  const LineSettings settings = readLineSettings();
  if (!channelNumber.inRange())
    endRun(ctx, EndKind::BadChannel, "channel " + channelNumber.shown() + " is outside 1 to " +
                                         std::to_string(kChannelCount));

  const ChannelRecord record =
      readChannelRecord(settings.channelRecordFile, channelNumber.whole());
  // A record the host never filled in is the fault, not the port it seems to name.
  if (record.empty) throw FatalError(noPortReason(channelNumber, settings.channelRecordFile));
  ctx.portName = portName(record.port);
  // Whatever would end the run after the call is found before anything reaches the modem.
  checkCallInputs();
  // The number is the host's alone: no stored string may dial through its modem.
  refuseDialCommands(settings, readModemSetupString());

  if (preOpenSwitchOn(settings.preOpenSwitch))
    sendPreOpenCommands(ctx, settings, record.port);

  ctx.line.openLine(record.port, record.irq, lineFormat(settings.baudRate));
}

}  // namespace nx
