#include "core/shutdown.h"

#include <utility>

#include "core/outcome_record.h"
#include "core/status_screen.h"
#include "core/text_records.h"

namespace nx {

void endRun(RunContext& ctx, EndKind kind, std::string reason) {
  // The outcome goes out before the line is given back; one that cannot be written is a
  // fatal error instead, and that end stores nothing.
  if (const auto outcome = outcomeOf(kind)) writeOutcome(ctx, *outcome);
  ctx.end = RunEnd{kind, std::move(reason)};
  // A refused command tail ends before anything was opened. Otherwise closeLine does nothing
  // for a line that was never opened, and hangs up one that was.
  if (kind != EndKind::NoChannel) ctx.line.closeLine();
  ctx.requestList.reset();
  throw RunEnded{};
}

void onFatalError(RunContext& ctx, std::string reason) {
  showAlert(ctx, "A Fatal error has occured!");
  endRun(ctx, EndKind::Fatal, std::move(reason));
}

}  // namespace nx
