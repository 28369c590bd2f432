#include "service/report_capture.h"

// Placeholder until this part is built.
namespace nx {

void fetchSetReports(RunContext&, int, const ReportSet&) {}
void fetchReport(RunContext&, ReportKind, int) {}
std::string captureUntilPrompt(RunContext&) { return ""; }
std::string makeAdversePrompt() { return ""; }
std::string makeAnyOtherPrompt() { return ""; }

}  // namespace nx
