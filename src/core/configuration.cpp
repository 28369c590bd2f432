/*
 * Reads NIMBORAX.CFG in two separate passes, each of which opens the file anew and takes the items
 * strictly in order through readItem, by the rules in kConfigItems. readLineSettings stops after
 * item 6; readSettingsFile goes through all 13 and keeps five of them. readSettings marks the
 * screen first, then stores the result in the context.
 */
#include "core/configuration.h"

#include "core/status_screen.h"
#include "core/text_records.h"

namespace nx {

bool preOpenSwitchOn(const std::string& item) {
  std::string value(trimBlanks(item));
  for (char& c : value) c = upperLetter(c);
  return value == "Y";
}

ItemValue readItem(TextReader& in, FieldRule rule) {
  ItemValue item;
  switch (rule) {
    case FieldRule::Text: item.text = readTextField(in); break;
    // Exactly one character, so readSettingsFile can take text[0] of the two colours without a
    // length test.
    case FieldRule::Char: item.text = std::string(1, readCharField(in)); break;
    case FieldRule::Line: item.text = readWholeLine(in); break;
    case FieldRule::Number:
      item.number = readNumberField(in);
      item.text = bareNumber(item.number);
      break;
    case FieldRule::WholeNumber:
      item.whole = readWholeNumberField(in);
      item.number = static_cast<double>(item.whole);
      item.text = std::to_string(item.whole);
      break;
  }
  return item;
}

LineSettings readLineSettings() {
  TextReader in(kConfigFile);
  std::array<ItemValue, kLineItems> item;
  for (std::size_t i = 0; i < item.size(); ++i) item[i] = readItem(in, kConfigItems[i].rule);
  LineSettings s;
  s.preOpenSwitch = item[0].text;
  for (std::size_t k = 0; k < 3; ++k) s.preOpen[k] = item[1 + k].text;
  s.channelRecordFile = item[4].text;
  s.baudRate = item[5].whole;
  return s;
}

Settings readSettingsFile() {
  TextReader in(kConfigFile);
  std::array<ItemValue, kConfigItems.size()> item;
  for (std::size_t i = 0; i < item.size(); ++i)
    item[i] = readItem(in, kConfigItems[i].settingsRule);
  // Items 1 to 6 are read as numbers and overwritten: only the seventh read is kept. When an
  // earlier item holds a blank or a comma, this is deliberately a piece of an earlier item.
  Settings s;
  // Counting from 0, item[6] is item 7, the reply time-out; items 9 and 12 are read only to move
  // the reader past them.
  s.replyTimeout = static_cast<float>(item[6].number);
  s.modemSetup = item[7].text;
  s.lineColour = item[9].text[0];
  s.bulletColour = item[10].text[0];
  s.caseMode = static_cast<float>(item[12].number);
  return s;
}

void readSettings(RunContext& ctx) {
  markWorking(ctx);
  ctx.settings = readSettingsFile();
}

}  // namespace nx
