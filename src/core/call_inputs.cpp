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

}  // namespace

void requireHeader(const ReportKindInfo& kind, int set) {
  const std::string name(kind.headerFile);
  requireReadable(name, set < 1 ? std::string()
                                : ": the header of the " + std::string(kind.name) +
                                      " reports that set " + std::to_string(set) + " asks for");
  // Opened as the formatter's reader opens it, so that a header it would refuse (another
  // user's) is refused here, before the call.
  File header;
  requireFile(header.open(name, File::Mode::Input));
  const long long size = refuseSparse(header);
  if (size > kLongestHeader)
    throw FatalError(name + " is " + std::to_string(size) + " bytes, more than the " +
                     std::to_string(kLongestHeader) + " a header may hold: refused");
}

ReadStatus headerStatus(const ReportKindInfo& kind, int set) {
  return readStatusOf([&] { requireHeader(kind, set); });
}

void checkCallInputs() {
  const auto first = firstSetAsking();
  for (const ReportKindInfo& kind : kReportKinds)
    if (const int set = first[static_cast<int>(kind.kind)]; set > 0) requireHeader(kind, set);
}

ReadStatus callInputsStatus() {
  return readStatusOf([] { checkCallInputs(); });
}

}  // namespace nx
