#pragma once
#include <string>

#include "check/check_report.h"

namespace nx {

/// What the later parts of the check take from NIMBORAX.CFG.
struct ConfigView {
  bool lineItemsRead = false;  // items 1 to 6 were read
  std::string preOpenSwitch;
  std::string channelRecordFile;
};

/// The NIMBORAX.CFG part of --check: reads the file as line preparation reads items 1 to 6
/// and as the settings reader reads all 13, shows each item with its line and what a run takes
/// from it, and reports what the file probably does not mean (a blank or comma in items 1 to
/// 6 and what each later setting becomes, LF line ends, a reply time-out over an hour, ...)
/// and where a run ends with a fatal error (a missing file, too few items).
ConfigView checkConfiguration(CheckReport& report);

}  // namespace nx
