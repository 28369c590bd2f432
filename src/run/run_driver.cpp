#include "run/run_driver.h"
#include "run/shutdown.h"

// Placeholder until this part is built.
namespace nx {

void runCall(RunContext& ctx, std::string_view) { endRun(ctx); }

}  // namespace nx
