/*
 * Translates how a run ended into the process status a scheduler sees, and that status into words;
 * both are plain switches without shared state.
 */
#include "core/exit_status.h"

namespace nx {

SchedulerExit schedulerExitOf(EndKind kind) {
  switch (kind) {
    case EndKind::Completed: return SchedulerExit::Completed;
    case EndKind::Busy: return SchedulerExit::Busy;
    case EndKind::UserAbort: return SchedulerExit::UserAbort;
    case EndKind::CarrierLost: return SchedulerExit::CarrierLost;
    // Stopped by a signal: 0, as a host's run; the service manager that sent it knows why.
    case EndKind::Stopped: return SchedulerExit::Completed;
    // These three ends share status 13, so a scheduler cannot tell a time-out from a closed line
    // by the number alone.
    case EndKind::TimeOut:
    case EndKind::LineClosed:
    case EndKind::ModemError: return SchedulerExit::NoOutcome;
    case EndKind::BadChannel:
    case EndKind::NoChannel:
    case EndKind::Fatal:
    case EndKind::Refused: return SchedulerExit::Fatal;
  }
  // Reached only by a value that no case names: it exits with 14 rather than pass for a completed
  // run.
  return SchedulerExit::Fatal;
}

std::string_view schedulerExitMeaning(SchedulerExit status) {
  switch (status) {
    case SchedulerExit::Completed: return "completed";
    case SchedulerExit::Busy: return "busy";
    case SchedulerExit::UserAbort: return "user abort";
    case SchedulerExit::CarrierLost: return "carrier lost";
    case SchedulerExit::NoOutcome:
      return "no outcome (a time-out, a closed connection, the modem's ERROR or NO CARRIER)";
    case SchedulerExit::Fatal: return "a fatal error";
  }
  return "a fatal error";
}

}  // namespace nx
