#include "line/line_preparation.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/configuration.h"
#include "core/shutdown.h"
#include "core/text_records.h"

namespace nx {
namespace {

constexpr std::streamoff kRecordLength = 64;
constexpr std::size_t kPortOffset = 48;
constexpr std::size_t kIrqOffset = 54;

constexpr double kPreOpenPause = 2.0;

constexpr int kDataBits = 8;
constexpr int kNoParity = 0;
constexpr int kRtsCts = 2;

std::int16_t littleEndian16(const std::array<unsigned char, kRecordLength>& record,
                            std::size_t offset) {
  return static_cast<std::int16_t>(record[offset] | (record[offset + 1] << 8));
}

/// Blanks off both ends and a-z made upper case, for the yes/no switch.
std::string switchValue(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  std::string value = text.substr(first, text.find_last_not_of(' ') - first + 1);
  for (char& c : value) c = upperLetter(c);
  return value;
}

/// Writes TEMP.BAT as the host's tools expect to find it, sends its three command texts to
/// the port's own device and removes it again. The texts go to the device directly, never
/// through a command interpreter, so nothing in them can run as a command.
void sendPreOpenCommands(RunContext& ctx, const LineSettings& settings, int port) {
  const std::string redirect = " >COM" + bareNumber(port);
  {
    TextWriter batch(kPreOpenBatch);
    writeTextLine(batch, "@ECHO OFF");
    for (const std::string& command : settings.preOpen)
      writeTextLine(batch, "ECHO " + command + redirect);
    batch.close();
  }
  // Gives the modem time to settle after the host let go of the port.
  ctx.clock.pause(kPreOpenPause);
  try {
    for (const std::string& command : settings.preOpen) ctx.line.sendBeforeOpen(port, command);
  } catch (...) {
    // The batch is only a go-between: a port that cannot take the texts leaves none behind.
    std::error_code ignored;
    std::filesystem::remove(kPreOpenBatch, ignored);
    throw;
  }
  std::error_code ec;
  if (!std::filesystem::remove(kPreOpenBatch, ec))
    throw FatalError(std::string("cannot delete ") + kPreOpenBatch +
                     (ec ? ": " + ec.message() : ": it is gone"));
}

}  // namespace

ChannelRecord readChannelRecord(const std::string& path, long number) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // The host's file may not exist yet: it is created empty, and every record reads as zeros.
    std::ofstream create(path, std::ios::binary | std::ios::app);
    if (!create) throw FatalError("cannot create channel record file " + path);
  }
  // Opened for reading only: the file belongs to the host and is never written here.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FatalError("cannot open channel record file " + path);
  if (number < 1) throw FatalError("bad channel record number " + std::to_string(number));

  std::array<unsigned char, kRecordLength> record{};
  in.seekg((number - 1) * kRecordLength);
  if (in) in.read(reinterpret_cast<char*>(record.data()), kRecordLength);
  if (in.bad()) throw FatalError("cannot read channel record file " + path);
  // A record cut short by the end of the file keeps zeros where the file has no bytes.

  return ChannelRecord{littleEndian16(record, kPortOffset), littleEndian16(record, kIrqOffset)};
}

void prepareLine(RunContext& ctx, float channelNumber) {
  const LineSettings settings = readLineSettings();
  if (!(channelNumber > 0 && channelNumber < 65)) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%g", channelNumber);
    endRun(ctx, EndKind::BadChannel, std::string("channel ") + shown + " is outside 1 to 64");
  }

  // Rounded half to even, as the outcome record places the channel's byte.
  const long recordNumber = std::lround(std::nearbyint(channelNumber));
  const ChannelRecord record = readChannelRecord(settings.channelRecordFile, recordNumber);

  if (switchValue(settings.preOpenSwitch) == "Y")
    sendPreOpenCommands(ctx, settings, record.port);

  ctx.line.openLine(record.port, record.irq, kDataBits, kNoParity, settings.baudRate, kRtsCts);
}

}  // namespace nx
