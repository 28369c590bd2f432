#pragma once
#include <string>
#include <string_view>

#include "core/run_context.h"

namespace nx {

/// Each operation below is a fixed script: wait for a prompt with awaitReply, then write one
/// fixed answer with one writeString, whichever of the two texts ended the wait. The run ends
/// inside a wait on a time-out, ESC, a lost carrier while Online, or "BUSY" while Offline.

/// Status row 8 ("***" at the cursor first): answers the log-in questions (ENQ, "...?",
/// "[80]", "[24]") with CR LF, CR LF, "80" CR LF and "0" CR LF.
void logIn(RunContext& ctx);
/// Status row 9 ("***" at the cursor first): opens the report area, answering "1" CR LF,
/// a fresh caller tag with CR LF, and "E" CR LF.
void findReports(RunContext& ctx);
/// Selects the location of one report set: "4" CR LF, the identifier exactly as given with
/// CR LF, and "1200" CR LF (also after "IDENTIFIER.", the service's rejection). Writes nothing
/// to the screen.
void selectLocation(RunContext& ctx, std::string_view identifier);
/// Status row 14 ("***" at the cursor first): leaves the service with "M" CR LF, "X" CR LF
/// and a lone "N", each after a "?" waited for up to 120 seconds whatever the configured
/// time-out; then one abort poll and DTR lowered. A far end that hangs up meanwhile (callOver:
/// a closed connection, a real modem's carrier gone) ends the script there, the call over.
void logOut(RunContext& ctx);

/// "NX" and the decimal digits of n = floor(r * 9999 + 1), 1 <= n <= 9999, r uniform in
/// [0, 1) drawn from a generator seeded with `seed` (a clock reading). Same seed, same tag.
std::string callerTag(double seed);

}  // namespace nx
