#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/failure.h"

namespace nx {

/// The value of the environment variable `name`; null when it is not set. The operator's
/// commands read the environment through this, as the run's readers do.
const char* environmentValue(const char* name);

/// The service's telephone number into `phone`: NIMBORAX_PHONE when set, or `fallback` when
/// it is not. A NIMBORAX_PHONE of anything but exactly 11 digits is a failure that says so,
/// and leaves `phone` as it was.
PlatformStatus phoneNumberFromEnvironment(std::string_view fallback, std::string& phone);

/// A report's ceiling: a capture that passes either limit, counted from the report's first
/// byte, ends the run.
struct ReportCeiling {
  unsigned long long maxBytes = 16ULL * 1024 * 1024;
  double maxSeconds = 1800;
};

/// The largest ceiling in seconds: the clock restarts at midnight, so a longer one could
/// never be told apart from a shorter one.
inline constexpr double kMaxCeilingSeconds = 86399;

/// NIMBORAX_REPORT_MAX_BYTES (a whole number of bytes, at least 1) and
/// NIMBORAX_REPORT_MAX_SECONDS (whole seconds, 1 to kMaxCeilingSeconds) into `ceiling`; a
/// variable not set keeps its default. A malformed value is a failure that names the variable
/// first and says what it must be.
PlatformStatus reportCeilingFromEnvironment(ReportCeiling& ceiling);

/// The whole call's budget: a call that passes either limit ends the run. The seconds run
/// from the dial to the hang-up; the bytes are what the call writes to the disk, its reports
/// and their display files together.
struct CallBudget {
  /// Half a day: 1000 sets of four honest reports of a few kilobytes take about 8 hours at
  /// 9600 bit/s, the log-in and every question's turn included.
  double maxSeconds = 43200;
  /// 1 GiB: an honest call of 1000 sets of four writes some tens of megabytes.
  unsigned long long maxBytes = 1024ULL * 1024 * 1024;
};

/// NIMBORAX_CALL_MAX_SECONDS (whole seconds, 1 to kMaxCeilingSeconds) and
/// NIMBORAX_CALL_MAX_BYTES (a whole number of bytes, at least 1) into `budget`; a variable not
/// set keeps its default. A malformed value is a failure that names the variable first and
/// says what it must be.
PlatformStatus callBudgetFromEnvironment(CallBudget& budget);

/// The most the trace takes from one run by default: 64 MiB, far more than an honest call's
/// traffic in the trace's escaped lines.
inline constexpr unsigned long long kDefaultTraceMaxBytes = 64ULL * 1024 * 1024;

/// NIMBORAX_TRACE_MAX_BYTES (a whole number of bytes, at least 1) into `maxBytes`; not set
/// keeps it. A malformed value is a failure that names the variable first.
PlatformStatus traceCeilingFromEnvironment(unsigned long long& maxBytes);
/// The program's own variables: every one a run or a command reads. NIMBORAX_PORT_<p> for a
/// port number p (decimal, a minus sign for a negative one) is known as well.
inline constexpr std::string_view kKnownVariables[] = {
    "NIMBORAX_PHONE",           "NIMBORAX_LOCK_DIR",          "NIMBORAX_LOG",
    "NIMBORAX_SYSLOG",          "NIMBORAX_TRACE",             "NIMBORAX_TRACE_MAX_BYTES",
    "NIMBORAX_REPORT_MAX_BYTES", "NIMBORAX_REPORT_MAX_SECONDS", "NIMBORAX_CALL_MAX_BYTES",
    "NIMBORAX_CALL_MAX_SECONDS",
};

/// Whether `name` is one of the program's variables (kKnownVariables, a port's variable).
bool knownVariable(std::string_view name);

/// The names of the environment's variables that begin with NIMBORAX_ and that the program
/// does not know (a misspelt NIMBORAX_PORT1), in the environment's order; their values are
/// never read.
std::vector<std::string> unknownVariables();

}  // namespace nx
