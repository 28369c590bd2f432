#include "line/line_preparation.h"

// Placeholder until this part is built.
namespace nx {

void prepareLine(RunContext&, float) {}

}  // namespace nx
