#include "core/shutdown.h"

#include <utility>

#include "core/status_screen.h"
#include "core/text_records.h"

namespace nx {

void endRun(RunContext& ctx, EndKind kind, std::string reason) {
  ctx.end = RunEnd{kind, std::move(reason)};
  // closeLine does nothing for a line that was never opened, and hangs up one that was.
  ctx.line.closeLine();
  ctx.requestList.reset();
  throw RunEnded{};
}

void onFatalError(RunContext& ctx, std::string reason) {
  showAlert(ctx, "A Fatal error has occured!");
  endRun(ctx, EndKind::Fatal, std::move(reason));
}

}  // namespace nx
