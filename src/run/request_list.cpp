#include "run/request_list.h"

// Placeholder until this part is built.
namespace nx {

void openRequestList(RunContext&) {}
std::optional<ReportSet> nextReportSet(RunContext&, int, bool) { return std::nullopt; }

}  // namespace nx
