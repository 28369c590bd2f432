#include "run/configuration.h"

#include <climits>
#include <cmath>

#include "run/status_screen.h"
#include "run/text_records.h"

namespace nx {
namespace {

// A whole-number field: the scanned value rounded to the nearest whole number (halves to even),
// held inside the range of a long so that a wild value cannot overflow.
long roundToLong(float value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<float>(LONG_MAX)) return LONG_MAX;
  if (value <= static_cast<float>(LONG_MIN)) return LONG_MIN;
  return std::lrint(value);
}

}  // namespace

LineSettings readLineSettings() {
  TextReader in(kConfigFile);
  LineSettings s;
  s.preOpenSwitch = readTextField(in);
  for (std::string& command : s.preOpen) command = readTextField(in);
  s.channelRecordFile = readTextField(in);
  s.baudRate = roundToLong(readNumberField(in));
  return s;
}

void readSettings(RunContext& ctx) {
  markWorking(ctx);
  TextReader in(kConfigFile);
  Settings s;
  // Items 1 to 6 are read as numbers and overwritten: only the seventh read is kept. When an
  // earlier item holds a blank or a comma, this is deliberately a piece of an earlier item.
  for (int item = 1; item <= 7; ++item) s.replyTimeout = readNumberField(in);
  s.modemSetup = readTextField(in);
  readTextField(in);
  s.lineColour = readCharField(in);
  s.bulletColour = readCharField(in);
  readWholeLine(in);
  s.caseMode = readNumberField(in);
  ctx.settings = s;
}

}  // namespace nx
