#include "run/configuration.h"

// Placeholder until this part is built.
namespace nx {

LineSettings readLineSettings() { return {}; }
void readSettings(RunContext&) {}

}  // namespace nx
