#include "core/configuration.h"

#include <iterator>
#include <memory>

#include "core/file_reasons.h"
#include "core/status_screen.h"
#include "core/text_records.h"

namespace nx {
namespace {

// A configuration that is missing or unreadable says so, and that the check shows more.
std::unique_ptr<TextReader> openConfiguration() {
  requireReadable(kConfigFile);
  return std::make_unique<TextReader>(kConfigFile);
}

// Item `index` (from 0) by `rule`; a file that ends before it says which item it lacks, or
// that its lines end in LF alone, which makes one item of many lines.
ItemValue readConfigItem(TextReader& in, std::size_t index, FieldRule rule) {
  try {
    return readItem(in, rule);
  } catch (const ReadPastEnd&) {
    throw FatalError(fileEndedReason(kConfigFile, std::string(kConfigFile) + " ends before item " +
                                                      std::to_string(index + 1) + " of " +
                                                      std::to_string(kConfigItemCount)));
  }
}

}  // namespace

CaseMode caseModeOf(double item) {
  const auto mode = static_cast<float>(item);
  return mode == 2.0f ? CaseMode::Lower : mode == 3.0f ? CaseMode::Upper : CaseMode::Title;
}

std::string_view caseModeName(CaseMode mode) {
  switch (mode) {
    case CaseMode::Title: return "title case";
    case CaseMode::Lower: return "lower case";
    case CaseMode::Upper: return "upper case";
  }
  return "title case";
}

bool preOpenSwitchOn(const std::string& item) {
  std::string value(trimBlanks(item));
  for (char& c : value) c = upperLetter(c);
  return value == "Y";
}

ItemValue readItem(TextReader& in, FieldRule rule) {
  ItemValue item;
  switch (rule) {
    case FieldRule::Text: item.text = readTextField(in); break;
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

LineSettings lineSettingsFrom(const ConfigValues& values) {
  LineSettings s;
  s.preOpenSwitch = values[ConfigItemId::PreOpenSwitch].text;
  for (std::size_t k = 0; k < std::size(kPreOpenCommands); ++k)
    s.preOpen[k] = values[kPreOpenCommands[k]].text;
  s.channelRecordFile = values[ConfigItemId::ChannelRecordFile].text;
  s.baudRate = values[ConfigItemId::LineSpeed].whole;
  return s;
}

LineSettings readLineSettings() {
  const auto in = openConfiguration();
  ConfigValues values;
  for (std::size_t i = 0; i < kLineItems; ++i)
    values.items[i] = readConfigItem(*in, i, kConfigItems[i].rule);
  return lineSettingsFrom(values);
}

Settings settingsFrom(const ConfigValues& values) {
  // Items 1 to 6 are read as numbers and overwritten: only the seventh read is kept. When an
  // earlier item holds a blank or a comma, this is deliberately a piece of an earlier item.
  Settings s;
  s.replyTimeout = static_cast<float>(values[ConfigItemId::ReplyTimeout].number);
  s.modemSetup = values[ConfigItemId::ModemSetup].text;
  s.lineColour = values[ConfigItemId::LineColour].text[0];
  s.bulletColour = values[ConfigItemId::BulletColour].text[0];
  s.caseMode = caseModeOf(values[ConfigItemId::DisplayCase].number);
  return s;
}

Settings readSettingsFile() {
  const auto in = openConfiguration();
  ConfigValues values;
  for (std::size_t i = 0; i < kConfigItemCount; ++i)
    values.items[i] = readConfigItem(*in, i, kConfigItems[i].settingsRule);
  return settingsFrom(values);
}

void readSettings(RunContext& ctx) {
  markWorking(ctx);
  ctx.settings = readSettingsFile();
}

}  // namespace nx
