#pragma once
#include "core/read_status.h"
#include "core/report_kind.h"

namespace nx {

/// The most bytes a header file may hold: far more than a screen's header, and a bound on what
/// each display file costs.
inline constexpr long long kLongestHeader = 1024 * 1024;

/// Opens the header of `kind` as the formatter will, and reads its size; throws FatalError with
/// the run's reason where a run refuses it: missing (naming `set`, the first set that asks for
/// the kind, when it is 1 or more), not to be opened, larger than kLongestHeader or sparse.
/// Reads only.
void requireHeader(const ReportKindInfo& kind, int set);
/// requireHeader answered as a status rather than thrown.
ReadStatus headerStatus(const ReportKindInfo& kind, int set);

/// Before the line is opened, so that no call is made whose reports could not be formatted:
/// reads the request list as the first pass will, and opens every header that a requested
/// kind needs (HEADER.ZON when some set asks for Zone reports). Throws FatalError naming the
/// first input that would end the run later: a request list that cannot be opened or holds
/// a field too long, a header that is missing or refused, larger than kLongestHeader or
/// sparse (requireHeader). A list that ends inside a set is left to the first pass, which ends there as ever.
/// Reads only; touches no other file.
void checkCallInputs();
/// checkCallInputs answered as a status rather than thrown.
ReadStatus callInputsStatus();

}  // namespace nx
