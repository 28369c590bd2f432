#include "core/shutdown.h"

#include "core/status_screen.h"
#include "core/text_records.h"

namespace nx {

void endRun(RunContext& ctx) {
  // closeLine does nothing for a line that was never opened, and hangs up one that was.
  ctx.line.closeLine();
  ctx.requestList.reset();
  throw RunEnded{};
}

void onFatalError(RunContext& ctx) {
  ctx.console.setColour(kColourFatal, 0);
  ctx.console.write("A Fatal error has occured!", true);
  endRun(ctx);
}

}  // namespace nx
