#include "line/reply_wait.h"

// Placeholder until this part is built.
namespace nx {

bool awaitReply(RunContext&, std::string_view, std::string_view, double) { return true; }
std::string nextInputChar(RunContext&) { return ""; }

}  // namespace nx
