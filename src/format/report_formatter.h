#pragma once
#include <string>
#include <string_view>

#include "core/report_kind.h"
#include "core/run_context.h"

namespace nx {

/// Rewrites a captured report file in place into its display form: every line of the kind's
/// header file (HEADER.LOC, .REG, .ZON, .REC by kind) with CR LF, then one line per
/// report line that is not empty after trimming trailing blanks, title-cased, with byte 3 and
/// lineColour in front (a leading "." becomes byte 3, bulletColour, byte 249 first); caseMode
/// 2 lower-cases and 3 upper-cases those lines, colour characters included.
/// Writes "***" at the cursor first and polls the abort watch once per report line, so ESC
/// ends the run (RunEnded) with the report untouched. A missing report or header file, or a
/// failed write or rename throws FatalError. The display form goes into the run's own work
/// file (workFileName), put on the disk before one rename replaces the report, so the report
/// always holds one whole form; no end leaves the work file behind.
void formatReport(RunContext& ctx, const std::string& reportFile, ReportKind kind);

/// Appends `text` to `out` with every letter (A-Z, a-z) that starts a word (the first
/// character, or one after any non-letter, bytes 128 and up included) upper-case; with
/// `lowerFirst` every other letter is made lower-case, else it is left as it stands. All
/// other characters are unchanged. The title case of every display line.
void appendTitleCase(std::string& out, std::string_view text, bool lowerFirst);

}  // namespace nx
