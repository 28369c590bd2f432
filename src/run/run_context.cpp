/*
 * Sets up a run's context from its serial line, console, keyboard and clock.
 */
#include "run/run_context.h"

#include "run/text_records.h"

namespace nx {

RunContext::RunContext(SerialLine& l, Console& c, Keyboard& k, Clock& t)
    : line(l), console(c), keyboard(k), clock(t) {}

RunContext::~RunContext() = default;

}  // namespace nx
