#include "core/call_inputs.h"

#include <array>
#include <memory>
#include <string>

#include "core/file_reasons.h"
#include "core/files.h"
#include "core/report_kind.h"
#include "core/request_list.h"
#include "core/text_records.h"

namespace nx {
namespace {

// For each kind, the first set that asks for it (0: none). Read as the first pass reads.
std::array<int, kReportKinds.size()> firstSetAsking() {
  std::array<int, kReportKinds.size()> first{};
  requireReadable(kRequestListFile);
  const auto list = std::make_unique<TextReader>(kRequestListFile);
  int accepted = 0;
  try {
    while (const auto set = readReportSet(*list, accepted, ListPass::First)) {
      ++accepted;
      for (const ReportKindInfo& kind : kReportKinds)
        if (set->requests(kind.kind) && first[static_cast<int>(kind.kind)] == 0)
          first[static_cast<int>(kind.kind)] = accepted;
    }
  } catch (const ReadPastEnd&) {
    // The sets before the end are fetched before the first pass meets it; theirs count.
  }
  return first;
}

void checkHeader(const ReportKindInfo& kind, int set) {
  const std::string name(kind.headerFile);
  const std::string kindName = kind.kind == ReportKind::Local      ? "Local"
                               : kind.kind == ReportKind::Regional ? "Regional"
                               : kind.kind == ReportKind::Zone     ? "Zone"
                                                                   : "Recreational";
  const std::string needed =
      ": the header of the " + kindName + " reports that set " + std::to_string(set) + " asks for";
  requireReadable(name, needed);
  File header;
  requireFile(header.open(name, File::Mode::Read));
  refuseUnboundedHeader(header);
}

}  // namespace

void refuseUnboundedHeader(File& header) {
  // A sparse file costs no disk and any length of zeros: refused whatever its size.
  refuseSparse(header);
  long long size = 0;
  requireFile(header.size(size));
  if (size > kLongestHeader)
    throw FatalError(header.path() + " is " + std::to_string(size) + " bytes, more than the " +
                     std::to_string(kLongestHeader) + " a header may hold: refused");
}

void checkCallInputs() {
  const auto first = firstSetAsking();
  for (const ReportKindInfo& kind : kReportKinds)
    if (const int set = first[static_cast<int>(kind.kind)]; set > 0) checkHeader(kind, set);
}

}  // namespace nx
