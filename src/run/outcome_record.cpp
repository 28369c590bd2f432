#include "run/outcome_record.h"

// Placeholder until this part is built.
namespace nx {

void writeOutcome(RunContext&, OutcomeCode) {}

}  // namespace nx
