#pragma once
#include <string_view>

#include "core/run_context.h"

namespace nx {

/// The option that asks a run for an exit status that tells its end, for a scheduler (a
/// systemd unit, cron) that cannot read NIMBORAX.DAT: `nimborax --exit-status CHANNEL`.
/// Without it every run exits with 0, as the host expects.
inline constexpr std::string_view kExitStatusOption = "--exit-status";

/// The statuses of a run started with --exit-status. 2 keeps its meaning of a run that could
/// not start (the directory owner's identity, a refused set-up or command line).
enum class SchedulerExit : int {
  Completed = 0,
  Busy = 10,         // outcome 1
  UserAbort = 11,    // outcome 2
  CarrierLost = 12,  // outcome 3
  NoOutcome = 13,    // time-out, closed connection, the modem's ERROR or NO CARRIER
  Fatal = 14,        // a fatal error, a channel outside the range or none
};

/// Every status of SchedulerExit, in order.
inline constexpr SchedulerExit kSchedulerExits[] = {
    SchedulerExit::Completed, SchedulerExit::Busy,      SchedulerExit::UserAbort,
    SchedulerExit::CarrierLost, SchedulerExit::NoOutcome, SchedulerExit::Fatal};

/// The status a run that ended as `kind` exits with under --exit-status.
SchedulerExit schedulerExitOf(EndKind kind);

/// What a status means, in a few words ("busy", "no outcome (a time-out, ...)").
std::string_view schedulerExitMeaning(SchedulerExit status);

}  // namespace nx
