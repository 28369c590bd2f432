#pragma once
#include <string>

#include "check/check_report.h"
#include "core/configuration.h"

namespace nx {

/// What a run takes from NIMBORAX.CFG as the check reads it, for the later parts of the
/// check: line preparation's items when it can read them, the settings when the settings
/// reader can read all 13 items.
struct ConfigView {
  bool lineItemsRead = false;
  LineSettings line;
  bool settingsRead = false;
  Settings settings;
};

/// The NIMBORAX.CFG part of --check: reads the file as line preparation reads items 1 to 6
/// and as the settings reader reads all 13, shows each item with its line and what a run takes
/// from it, and reports what the file probably does not mean (a blank or comma in items 1 to
/// 6 and what each later setting becomes, LF line ends, a reply time-out over an hour, ...)
/// and where a run ends with a fatal error (a missing file, too few items).
ConfigView checkConfiguration(CheckReport& report);

}  // namespace nx
