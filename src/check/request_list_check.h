#pragma once
#include <array>

#include "check/check_report.h"

namespace nx {

/// What the sets a run fetches ask for, kind by kind in the order of the kinds: how many of
/// them ask for it, and the number of the first that does (0: none).
struct KindsAsked {
  std::array<long, 4> sets{};
  std::array<long, 4> first{};
};

/// The NIMBORAX.AIR part of --check: walks the list as a run's first pass does, shows every set
/// it accepts with its line, warns where the file probably means something else (line ends,
/// an empty identifier that makes the next field one, sets past the 1000th) and reports an
/// error wherever the run's own reading fails (a missing or unreadable file, a set cut short,
/// blanks where the run looks for another identifier, a field longer than the run takes),
/// reading each field of the sets a run reads by the run's own reader. Gives what the sets
/// ask for.
/// `lineEndsRefused`: the run's preflight refuses the list's line ends, in an error of its
/// own; the warning that would say it again is left out.
KindsAsked checkRequestList(CheckReport& report, bool lineEndsRefused = false);

}  // namespace nx
