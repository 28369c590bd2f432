#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/run_context.h"

namespace nx {

inline constexpr const char* kConfigFile = "NIMBORAX.CFG";

/// The reading rules of the text records that the items of NIMBORAX.CFG are read with.
enum class FieldRule { Text, Number, WholeNumber, Char, Line };

/// One item of NIMBORAX.CFG: its name, and how each of the two readers takes it.
struct ConfigItem {
  const char* name;
  /// The item's own reading: line preparation's for the line items (1 to 6), the settings
  /// reader's for the others (which line preparation does not read).
  FieldRule rule;
  /// The settings reader's reading: items 1 to 6 as number fields, each one overwritten.
  FieldRule settingsRule;
};

/// The 13 items of NIMBORAX.CFG in file order: every reader names an item so, never by its
/// place.
enum class ConfigItemId {
  PreOpenSwitch,
  PreOpenCommand1,
  PreOpenCommand2,
  PreOpenCommand3,
  ChannelRecordFile,
  LineSpeed,
  ReplyTimeout,
  ModemSetup,
  Unused9,
  LineColour,
  BulletColour,
  Unused12,
  DisplayCase,
};
inline constexpr std::size_t kConfigItemCount = 13;

/// The item's place in kConfigItems and in a ConfigValues, and its number as the operator
/// counts it (from 1).
constexpr std::size_t itemIndex(ConfigItemId id) { return static_cast<std::size_t>(id); }
constexpr int itemNumber(ConfigItemId id) { return static_cast<int>(id) + 1; }
/// The item at `index` (0 to kConfigItemCount - 1) of the file order.
constexpr ConfigItemId itemAt(std::size_t index) { return static_cast<ConfigItemId>(index); }

/// Line preparation reads the items from the first up to this one.
inline constexpr ConfigItemId kLastLineItem = ConfigItemId::LineSpeed;
inline constexpr std::size_t kLineItems = itemIndex(kLastLineItem) + 1;
/// Line preparation's three pre-open commands, in the order they are sent.
inline constexpr ConfigItemId kPreOpenCommands[3] = {
    ConfigItemId::PreOpenCommand1, ConfigItemId::PreOpenCommand2, ConfigItemId::PreOpenCommand3};

/// The items in file order, each at itemIndex of its ConfigItemId.
inline constexpr std::array<ConfigItem, kConfigItemCount> kConfigItems{{
    {"pre-open switch", FieldRule::Text, FieldRule::Number},
    {"pre-open command 1", FieldRule::Text, FieldRule::Number},
    {"pre-open command 2", FieldRule::Text, FieldRule::Number},
    {"pre-open command 3", FieldRule::Text, FieldRule::Number},
    {"channel record file", FieldRule::Text, FieldRule::Number},
    {"line speed", FieldRule::WholeNumber, FieldRule::Number},
    {"reply time-out", FieldRule::Number, FieldRule::Number},
    {"modem set-up string", FieldRule::Text, FieldRule::Text},
    {"not used", FieldRule::Text, FieldRule::Text},
    {"line colour", FieldRule::Char, FieldRule::Char},
    {"bullet colour", FieldRule::Char, FieldRule::Char},
    {"not used", FieldRule::Line, FieldRule::Line},
    {"display case", FieldRule::Number, FieldRule::Number},
}};

constexpr const ConfigItem& configItem(ConfigItemId id) { return kConfigItems[itemIndex(id)]; }

/// The case that the display case item asks for, read in single precision: 2 is lower case,
/// 3 upper case, any other number title case.
CaseMode caseModeOf(double item);
/// "title case", "lower case", "upper case".
std::string_view caseModeName(CaseMode mode);

/// One item as read: its text (a number in its bare digits, a character alone) and, for the
/// number rules, its value.
struct ItemValue {
  std::string text;
  double number = 0;
  long whole = 0;  // WholeNumber only
};

/// The items of one reading, named by their ConfigItemId.
struct ConfigValues {
  std::array<ItemValue, kConfigItemCount> items;
  ItemValue& operator[](ConfigItemId id) { return items[itemIndex(id)]; }
  const ItemValue& operator[](ConfigItemId id) const { return items[itemIndex(id)]; }
};

/// The most bytes an item may hold: the channel record file's path as long as a path may be,
/// every other item as long as a field of the host's files ever is.
constexpr std::size_t longestItem(ConfigItemId id) {
  return id == ConfigItemId::ChannelRecordFile ? 4095 : 255;
}

/// An item longer than longestItem, read no further than that: "NIMBORAX.CFG item 8 (modem
/// set-up string) holds more than the 255 bytes it may (from byte 312): refused".
struct ItemTooLong : FatalError {
  using FatalError::FatalError;
};

/// Reads item `id` of `in` by `rule`, keeping no more than longestItem(id) bytes of it;
/// throws ItemTooLong past them, and FatalError as the field readers do.
ItemValue readItem(TextReader& in, ConfigItemId id, FieldRule rule);

/// Items 1 to 6 of NIMBORAX.CFG as line preparation reads them.
struct LineSettings {
  std::string preOpenSwitch;
  std::string preOpen[3];
  std::string channelRecordFile;
  long baudRate = 0;
};

/// What line preparation keeps of items 1 to 6, read by their own rules.
LineSettings lineSettingsFrom(const ConfigValues& values);

/// Reads items 1-5 as text fields and item 6 as a whole number; throws FatalError on a missing file
/// or a read past its end, ItemTooLong for an item longer than it may be.
LineSettings readLineSettings();

/// The modem set-up string as the settings reader will take it (item 8 by its rules), read
/// before the line is opened; none when the file ends before it (the settings step ends the
/// run there, as ever). Throws FatalError as the readers do (ItemTooLong included).
std::optional<std::string> readModemSetupString();

/// Why item `id` must not be sent: its text holds a Hayes dial command
/// (dialCommandAt), and a run dials NIMBORAX_PHONE alone; "" when it holds none.
std::string dialCommandReason(ConfigItemId id, std::string_view text);

/// Before the line is opened: throws FatalError (dialCommandReason) when a pre-open command
/// that goes to the port (the switch on) or the modem set-up string holds a dial command.
void refuseDialCommands(const LineSettings& line, const std::optional<std::string>& modemSetup);

/// The pre-open switch is on: item 1, trimmed of blanks and upper-cased, is "Y".
bool preOpenSwitchOn(const std::string& item);

/// What the settings reader keeps of the 13 items, read by its rules (`settingsRule`).
Settings settingsFrom(const ConfigValues& values);

/// Reads the settings from NIMBORAX.CFG as readSettings does, without the screen. Failures
/// throw FatalError.
Settings readSettingsFile();

/// Status row 5: markWorking, then fills ctx.settings from NIMBORAX.CFG. Failures throw
/// FatalError.
void readSettings(RunContext& ctx);

}  // namespace nx
