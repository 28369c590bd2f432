#pragma once
#include <string>

#include "core/report_kind.h"
#include "core/request_list.h"
#include "core/run_context.h"

namespace nx {

/// Fetches every kind the set requests, in the order Local, Regional, Zone, Recreational,
/// into its report file: beginStep, fetchReport and "OK!" on the kind's row 10-13, "N/A" on
/// the row of a kind not requested. Writes "Y" CR LF before every requested kind but the first
/// and "N" CR LF at the end, also when nothing was requested.
void fetchSetReports(RunContext& ctx, int setNumber, const ReportSet& set);

/// One report ("***" at the cursor first): waits for "?" (reply time-out), empties or creates
/// the report file (stem and set number, e.g. LOCAL.1), sends the kind's command with CR LF,
/// captures up to the next question, cuts the 34 characters of the closing question from the
/// end, drops 6 characters (Regional 7) from the start, lower-cases A-Z and writes the rest as
/// the whole file. A capture too short for the cut leaves the file empty and the run goes on.
/// A file that cannot be opened, emptied or written throws FatalError; a run ended during the
/// capture (ESC, a lost carrier, the service silent for the reply time-out, a report past
/// ctx.reportCeiling: more bytes, or more seconds from its first byte) leaves the file empty.
void fetchReport(RunContext& ctx, ReportKind kind, int setNumber);

/// The service's adverse-weather question, 87 characters, two sentences split by CR LF CR LF.
std::string makeAdversePrompt();
/// The service's closing question of a report, 34 characters; its length is cut from every
/// captured text.
std::string makeAnyOtherPrompt();

}  // namespace nx
