#pragma once
#include <string>
#include <string_view>

namespace nx {

/// The service's telephone number: NIMBORAX_PHONE when set (it must be exactly 11 digits,
/// else `error` says why and the result is false), or `fallback` when it is not set.
bool phoneNumberFromEnvironment(std::string_view fallback, std::string& phone,
                                std::string& error);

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
/// variable not set keeps its default. A malformed value: false, `error` says which and why.
bool reportCeilingFromEnvironment(ReportCeiling& ceiling, std::string& error);

}  // namespace nx
