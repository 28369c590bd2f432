#pragma once
#include <string>

#include "core/run_context.h"

namespace nx {

inline constexpr const char* kConfigFile = "NIMBORAX.CFG";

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
