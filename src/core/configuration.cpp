#include "core/configuration.h"

#include "core/status_screen.h"
#include "core/text_records.h"

namespace nx {

bool preOpenSwitchOn(const std::string& item) {
  std::string value(trimBlanks(item));
  for (char& c : value) c = upperLetter(c);
  return value == "Y";
}

LineSettings readLineSettings() {
  TextReader in(kConfigFile);
  LineSettings s;
  s.preOpenSwitch = readTextField(in);
  for (std::string& command : s.preOpen) command = readTextField(in);
  s.channelRecordFile = readTextField(in);
  s.baudRate = readWholeNumberField(in);
  return s;
}

Settings readSettingsFile() {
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
  return s;
}

void readSettings(RunContext& ctx) {
  markWorking(ctx);
  ctx.settings = readSettingsFile();
}

}  // namespace nx
