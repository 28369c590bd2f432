#pragma once
#include <string>

#include "run/report_kind.h"
#include "run/request_list.h"
#include "run/run_context.h"

namespace nx {

/// Fetches every kind the set requests into its report file ("Y" CR LF between two), marks
/// rows 10-13 "OK!" or "N/A", and answers "N" CR LF at the end.
void fetchSetReports(RunContext& ctx, int setNumber, const ReportSet& set);
/// One report: waits for "?", sends the command, captures and trims, writes the file.
void fetchReport(RunContext& ctx, ReportKind kind, int setNumber);
/// The service's text up to its next question, with the command's echo removed.
std::string captureUntilPrompt(RunContext& ctx);

/// The two prompt texts the capture watches for.
std::string makeAdversePrompt();
std::string makeAnyOtherPrompt();

}  // namespace nx
