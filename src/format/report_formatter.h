#pragma once
#include <string>
#include <string_view>

#include "core/report_kind.h"
#include "core/run_context.h"
#include "core/text_records.h"

namespace nx {

/// Rewrites a captured report file in place into its display form: every line of the kind's
/// header file (HEADER.LOC, .REG, .ZON, .REC by kind) with CR LF, then one line per
/// report line that is not empty after trimming trailing blanks, title-cased, with byte 3 and
/// lineColour in front (a leading "." becomes byte 3, bulletColour, byte 249 first); a caseMode
/// of Lower or Upper puts those lines, colour characters included, in that case. A control
/// byte of the report's (0-31 and 127, but the tab and the line ends) counts as a blank, so the colour
/// codes of a display line are the formatter's alone; header lines are copied as they stand.
/// Every line, of the header or the report, costs a piece of memory however long it is.
/// Writes "***" at the cursor first and polls the abort watch once per line, the header's
/// first, so ESC ends the run (RunEnded) with the report untouched; so does a display file
/// that takes the call past its budget in bytes (countCallBytes, counted a piece at a time).
/// A missing report or header file, or a failed write or rename throws FatalError. The
/// display form goes into the run's own work file (workFileName), put on the disk before one
/// rename replaces the report, so the report always holds one whole form; no end leaves the
/// work file behind.
void formatReport(RunContext& ctx, const std::string& reportFile, ReportKind kind);

}  // namespace nx
