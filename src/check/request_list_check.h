#pragma once
#include <array>

#include "check/check_report.h"

namespace nx {

/// How many of the sets a run fetches ask for each kind, in the order of the kinds.
using KindCounts = std::array<long, 4>;

/// The NIMBORAX.AIR part of --check: walks the list as a run's first pass does, shows every set
/// it accepts with its line, warns where the file probably means something else (line ends,
/// an empty identifier that makes the next field one, sets past the 1000th) and reports an
/// error wherever the run's own reading fails (a missing or unreadable file, a set cut short,
/// blanks where the run looks for another identifier). Gives what the sets ask for.
KindCounts checkRequestList(CheckReport& report);

}  // namespace nx
