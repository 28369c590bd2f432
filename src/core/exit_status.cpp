#include "core/exit_status.h"

namespace nx {

SchedulerExit schedulerExitOf(EndKind kind) {
  switch (kind) {
    case EndKind::Completed: return SchedulerExit::Completed;
    case EndKind::Busy: return SchedulerExit::Busy;
    case EndKind::UserAbort: return SchedulerExit::UserAbort;
    case EndKind::CarrierLost: return SchedulerExit::CarrierLost;
    case EndKind::TimeOut:
    case EndKind::LineClosed:
    case EndKind::ModemError: return SchedulerExit::NoOutcome;
    case EndKind::BadChannel:
    case EndKind::NoChannel:
    case EndKind::Fatal: return SchedulerExit::Fatal;
  }
  return SchedulerExit::Fatal;
}

}  // namespace nx
