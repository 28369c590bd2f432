#include "line/line_preparation.h"

#include <string>

#include "core/abort_watch.h"
#include "core/configuration.h"
#include "core/files.h"
#include "core/pause.h"
#include "core/preflight.h"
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
  try {
    // Gives the modem time to settle after the host let go of the port.
    pauseSeconds(ctx.clock, kPreOpenPause, [&] { endIfStopped(ctx); });
    for (const std::string& command : settings.preOpen) ctx.line.sendBeforeOpen(port, command);
  } catch (...) {
    // The batch is only a go-between: a port that cannot take the texts, and a run stopped
    // meanwhile, leave none behind.
    (void)removeFile(kPreOpenBatch);
    throw;
  }
  requireFile(removeFile(kPreOpenBatch));
}

// The port as the operator maps it: its device, and the variable that maps it.
std::string portName(int port) {
  std::string device;
  const std::string variable = portVariable(port);
  return devicePathForPort(port, device) ? device + " (" + variable + ")" : variable;
}

}  // namespace

void prepareLine(RunContext& ctx, ChannelNumber channelNumber) {
  // Every fault of the set-up is found here, before anything reaches the modem, in the
  // words --check gives it.
  const auto portCheck = [&ctx](int port) {
    try {
      ctx.line.checkPort(port);
    } catch (const PlatformError& refused) {
      return refused.status;
    }
    return PlatformStatus::success();
  };
  const SetUp setUp = readSetUp(channelNumber, portCheck, true);
  if (!setUp.lineRead) throw FatalError(setUp.firstError()->reason);
  if (!setUp.channelInRange)
    endRun(ctx, EndKind::BadChannel, "channel " + channelNumber.shown() + " is outside 1 to " +
                                         std::to_string(kChannelCount));
  if (const SetUpFinding* fault = setUp.firstError()) throw FatalError(fault->reason);

  const ChannelRecord& record = setUp.record;
  ctx.portName = portName(record.port);
  if (preOpenSwitchOn(setUp.line.preOpenSwitch))
    sendPreOpenCommands(ctx, setUp.line, record.port);

  ctx.line.openLine(record.port, record.irq, lineFormat(setUp.line.baudRate));
}

}  // namespace nx
