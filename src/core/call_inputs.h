#pragma once
#include "platform/files/file.h"

namespace nx {

/// The most bytes a header file may hold: far more than a screen's header, and a bound on what
/// each display file costs.
inline constexpr long long kLongestHeader = 1024 * 1024;

/// Throws FatalError naming the open header `header` when it is sparse or larger than
/// kLongestHeader ("HEADER.LOC is 100000002 bytes, more than the 1048576 a header may hold:
/// refused"): the run's rule, which --check applies as well.
void refuseUnboundedHeader(File& header);

/// Before the line is opened, so that no call is made whose reports could not be formatted:
/// reads the request list as the first pass will, and opens every header that a requested
/// kind needs (HEADER.ZON when some set asks for Zone reports). Throws FatalError naming the
/// first input that would end the run later: a request list that cannot be opened or holds
/// a field too long, a header that is missing or refused, larger than kLongestHeader or
/// sparse. A list that ends inside a set is left to the first pass, which ends there as ever.
/// Reads only; touches no other file.
void checkCallInputs();

}  // namespace nx
