#pragma once
#include <array>
#include <optional>
#include <string>

#include "core/read_status.h"
#include "core/report_kind.h"
#include "core/run_context.h"

namespace nx {

inline constexpr const char* kRequestListFile = "NIMBORAX.AIR";
inline constexpr int kMaxReportSets = 1000;
/// The longest field the list may hold, in bytes: far more than any identifier the service
/// takes, and as long as a text field of the host's own files ever is.
inline constexpr std::size_t kLongestListField = 255;

/// One entry of the request list.
struct ReportSet {
  std::string identifier;
  std::array<std::string, 4> flags;  // Local, Regional, Zone, Recreational: "" or one character
  bool requests(ReportKind k) const { return flags[static_cast<int>(k)] == "Y"; }
};

/// One field of set `setNumber` as a run reads the list: throws FatalError for a field of more
/// than kLongestListField bytes ("NIMBORAX.AIR holds a field of more than 255 bytes (from byte
/// 47) in set 4, ..."), and ReadPastEnd at the end of the file (its reason names the set, or
/// the file's LF line ends).
std::string readListField(TextReader& in, int setNumber);
/// readListField answered as a status (PastEnd, Failed) rather than thrown; `field` holds the
/// field when it is read.
ReadStatus listFieldStatus(TextReader& in, int setNumber, std::string& field);

/// Opens NIMBORAX.AIR at its start into ctx.requestList (closing an earlier one).
void openRequestList(RunContext& ctx);

/// Which pass over the list reads it: the first accepts sets until the list ends, the second
/// reads exactly the sets the first accepted and makes no end test.
enum class ListPass { First, Second };

/// The next set of the open list, passing over empty identifiers. In the first pass, nothing
/// when more than 999 sets have been accepted or the list is at its end. Throws ReadPastEnd
/// on a read past the end (its reason names the set, or the file's LF line ends), and
/// FatalError for a field of more than kLongestListField bytes.
std::optional<ReportSet> nextReportSet(RunContext& ctx, int acceptedSoFar, ListPass pass);
/// nextReportSet of a list read on its own, outside the run's context.
std::optional<ReportSet> readReportSet(TextReader& in, int acceptedSoFar, ListPass pass);

}  // namespace nx
