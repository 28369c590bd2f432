#include "line/modem.h"

// Placeholder until this part is built.
namespace nx {

void initModem(RunContext&) {}
void dialService(RunContext&) {}

}  // namespace nx
