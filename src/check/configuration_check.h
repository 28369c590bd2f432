#pragma once
#include <string>

#include "check/check_report.h"
#include "core/configuration.h"
#include "core/preflight.h"

namespace nx {

/// The NIMBORAX.CFG part of --check: reads the file as line preparation reads items 1 to 6
/// and as the settings reader reads all 13, shows each item with its line and what a run takes
/// from it, and reports what the file probably does not mean (a blank or comma in items 1 to
/// 6 and what each later setting becomes, LF line ends, a reply time-out over an hour, ...)
/// and where a run ends with a fatal error (a missing file, too few items), and the errors the
/// run's preflight (`setUp`) found in it: items moved by a blank so far that the reply
/// time-out means nothing, a reply time-out not above 0.
void checkConfiguration(CheckReport& report, const SetUp& setUp);

}  // namespace nx
