#include "run/abort_watch.h"

// Placeholder until this part is built.
namespace nx {

void pollAbort(RunContext&) {}

}  // namespace nx
