#pragma once
#include <string>
#include <string_view>

#include "run/run_context.h"

namespace nx {

/// Status row 8: the log-in questions.
void logIn(RunContext& ctx);
/// Status row 9: opens the report area, answering with a fresh caller tag.
void findReports(RunContext& ctx);
/// Selects the location of one report set; writes nothing to the screen.
void selectLocation(RunContext& ctx, std::string_view identifier);
/// Status row 14: leaves the service (120-second waits), one abort poll, DTR lowered.
void logOut(RunContext& ctx);

/// "NX" and the decimal digits of floor(r * 9999 + 1), r uniform in [0, 1) from a generator
/// seeded with `seed`.
std::string callerTag(double seed);

}  // namespace nx
