#pragma once
#include <array>
#include <string>

#include "core/run_context.h"

namespace nx {

inline constexpr const char* kConfigFile = "NIMBORAX.CFG";

/// The reading rules of the text records that the items of NIMBORAX.CFG are read with.
enum class FieldRule { Text, Number, WholeNumber, Char, Line };

/// One item of NIMBORAX.CFG: its name, and how each of the two readers takes it.
struct ConfigItem {
  const char* name;
  /// The item's own reading: line preparation's for items 1 to 6, the settings reader's for
  /// 7 to 13 (which line preparation does not read).
  FieldRule rule;
  /// The settings reader's reading: items 1 to 6 as number fields, each one overwritten.
  FieldRule settingsRule;
};

/// Items 1 to 6 are line preparation's.
inline constexpr int kLineItems = 6;

/// The 13 items in file order: item n is kConfigItems[n - 1].
inline constexpr std::array<ConfigItem, 13> kConfigItems{{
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

/// One item as read: its text (a number in its bare digits, a character alone) and, for the
/// number rules, its value.
struct ItemValue {
  std::string text;
  double number = 0;
  long whole = 0;  // WholeNumber only
};

/// Reads the next item of `in` by `rule`; throws FatalError as the field readers do.
ItemValue readItem(TextReader& in, FieldRule rule);

/// Items 1 to 6 of NIMBORAX.CFG as line preparation reads them.
struct LineSettings {
  std::string preOpenSwitch;
  std::string preOpen[3];
  std::string channelRecordFile;
  long baudRate = 0;
};

/// Reads items 1-5 as text fields and item 6 as a whole number; throws FatalError on a missing file
/// or a read past its end.
LineSettings readLineSettings();

/// The pre-open switch is on: item 1, trimmed of blanks and upper-cased, is "Y".
bool preOpenSwitchOn(const std::string& item);

/// Reads the settings from NIMBORAX.CFG as readSettings does, without the screen. Failures
/// throw FatalError.
Settings readSettingsFile();

/// Status row 5: markWorking, then fills ctx.settings from NIMBORAX.CFG. Failures throw
/// FatalError.
void readSettings(RunContext& ctx);

}  // namespace nx
