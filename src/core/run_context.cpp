/*
 * Supplies the fallback progress line that runs share, binds a run's references to its devices,
 * and gives each kind of end the words the run log writes and looks up.
 */
#include "core/run_context.h"

#include "core/text_records.h"

namespace nx {

ProgressLine& silentProgress() {
  static SilentProgress silent;
  return silent;
}

RunContext::RunContext(SerialLine& l, Console& c, Keyboard& k, Clock& t, ProgressLine& p)
    : line(l), console(c), progress(p), keyboard(k), clock(t) {}

// Defined here because the header only forward-declares TextReader, and destroying the unique_ptr
// to it needs the complete type.
RunContext::~RunContext() = default;

std::string_view endKindName(EndKind kind) {
  switch (kind) {
    case EndKind::Completed: return "completed";
    case EndKind::Busy: return "busy";
    case EndKind::UserAbort: return "user abort";
    case EndKind::CarrierLost: return "carrier lost";
    case EndKind::TimeOut: return "time-out";
    case EndKind::Stopped: return "stopped";
    case EndKind::LineClosed: return "line closed";
    case EndKind::ModemError: return "modem error";
    case EndKind::BadChannel: return "bad channel";
    case EndKind::NoChannel: return "no channel";
    case EndKind::Fatal: return "fatal error";
    case EndKind::Refused: return "refused";
  }
  return "fatal error";
}

}  // namespace nx
