#include "run/shutdown.h"

// Placeholder until this part is built.
namespace nx {

void endRun(RunContext& ctx) {
  ctx.line.closeLine();
  throw RunEnded{};
}
void onFatalError(RunContext& ctx) { endRun(ctx); }

}  // namespace nx
