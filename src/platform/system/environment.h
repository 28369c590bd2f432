#pragma once
#include <string>
#include <string_view>

#include "platform/system/failure.h"

namespace nx {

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

}  // namespace nx
