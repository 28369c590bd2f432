#include "core/configuration.h"

#include <iterator>
#include <memory>

#include "core/file_reasons.h"
#include "core/hayes_command.h"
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
    return readItem(in, itemAt(index), rule);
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

ItemValue readItem(TextReader& in, ConfigItemId id, FieldRule rule) {
  // Bounded: an item longer than any setting it can hold ends the run before it costs memory.
  const std::size_t most = longestItem(id);
  ItemValue item;
  try {
    switch (rule) {
      case FieldRule::Text: item.text = readTextField(in, most); break;
      case FieldRule::Char: item.text = std::string(1, readCharField(in, most)); break;
      case FieldRule::Line: item.text = readWholeLine(in, most); break;
      case FieldRule::Number:
        item.number = readNumberField(in, most);
        item.text = bareNumber(item.number);
        break;
      case FieldRule::WholeNumber:
        item.whole = readWholeNumberField(in, most);
        item.number = static_cast<double>(item.whole);
        item.text = std::to_string(item.whole);
        break;
    }
  } catch (const FieldTooLong& e) {
    throw ItemTooLong(in.name() + " item " + std::to_string(itemNumber(id)) + " (" +
                      configItem(id).name + ") holds more than the " + std::to_string(most) +
                      " bytes it may (from byte " + std::to_string(e.offset + 1) + "): refused");
  }
  return item;
}

std::optional<std::string> readModemSetupString() {
  const auto in = openConfiguration();
  ItemValue item;
  try {
    for (std::size_t i = 0; i <= itemIndex(ConfigItemId::ModemSetup); ++i)
      item = readItem(*in, itemAt(i), kConfigItems[i].settingsRule);
  } catch (const ReadPastEnd&) {
    return std::nullopt;
  }
  return item.text;
}

std::string dialCommandReason(ConfigItemId id, std::string_view text) {
  const std::optional<std::size_t> at = dialCommandAt(text);
  if (!at) return "";
  return std::string(kConfigFile) + " item " + std::to_string(itemNumber(id)) + " (" +
         configItem(id).name + ") \"" + std::string(text) +
         "\" dials (the D command at character " + std::to_string(*at + 1) +
         "): a run dials the number in NIMBORAX_PHONE, and only that; take the dial command "
         "out of the item";
}

void refuseDialCommands(const LineSettings& line, const std::optional<std::string>& modemSetup) {
  // The run dials next: a stored string that dials would reach a number the host never set,
  // through the host's modem.
  if (preOpenSwitchOn(line.preOpenSwitch))
    for (std::size_t k = 0; k < std::size(kPreOpenCommands); ++k)
      if (std::string why = dialCommandReason(kPreOpenCommands[k], line.preOpen[k]); !why.empty())
        throw FatalError(why);
  if (modemSetup)
    if (std::string why = dialCommandReason(ConfigItemId::ModemSetup, *modemSetup); !why.empty())
      throw FatalError(why);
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
  // Looked at before the line was opened; a file changed since is looked at again here,
  // before the string reaches the modem.
  refuseDialCommands(LineSettings{}, ctx.settings.modemSetup);
}

}  // namespace nx
