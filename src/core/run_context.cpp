#include "core/run_context.h"

#include "core/text_records.h"

namespace nx {

RunContext::RunContext(SerialLine& l, Console& c, Keyboard& k, Clock& t)
    : line(l), console(c), keyboard(k), clock(t) {}

RunContext::~RunContext() = default;

}  // namespace nx
