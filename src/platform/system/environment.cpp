#include <charconv>
#include <cstdlib>

#include "platform/system/environment.h"

#include <unistd.h>

namespace nx {
namespace {

constexpr std::size_t kPhoneDigits = 11;

bool allDigits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A whole number in decimal digits alone (no sign, no blank), from `least` to `most`.
bool wholeNumber(const std::string& text, unsigned long long least, unsigned long long most,
                 unsigned long long& value) {
  if (text.empty() || !allDigits(text)) return false;
  const auto [end, why] = std::from_chars(text.data(), text.data() + text.size(), value);
  return why == std::errc() && end == text.data() + text.size() && value >= least &&
         value <= most;
}

// A byte count from `name`, when set: at least 1; `example` is shown in the failure.
PlatformStatus bytesFromEnvironment(const char* name, const std::string& example,
                                    unsigned long long& bytes) {
  const char* value = std::getenv(name);
  if (value == nullptr) return PlatformStatus::success();
  unsigned long long whole = 0;
  if (!wholeNumber(value, 1, ~0ULL, whole))
    return PlatformStatus::badVariable(name, std::string(name) +
                                                 " must be a whole number of bytes, at least 1 "
                                                 "(such as " + example + "), not \"" +
                                                 std::string(value) + "\"");
  bytes = whole;
  return PlatformStatus::success();
}

// A count of seconds from `name`, when set: 1 to kMaxCeilingSeconds.
PlatformStatus secondsFromEnvironment(const char* name, const std::string& example,
                                      double& seconds) {
  const char* value = std::getenv(name);
  if (value == nullptr) return PlatformStatus::success();
  unsigned long long whole = 0;
  if (!wholeNumber(value, 1, static_cast<unsigned long long>(kMaxCeilingSeconds), whole))
    return PlatformStatus::badVariable(
        name, std::string(name) + " must be a whole number of seconds from 1 to " +
                  std::to_string(static_cast<long>(kMaxCeilingSeconds)) + " (such as " +
                  example + "), not \"" + std::string(value) + "\"");
  seconds = static_cast<double>(whole);
  return PlatformStatus::success();
}

// A limit in bytes and one in seconds (a ReportCeiling, a CallBudget), each from its variable
// when set; a failure shows the limit's default as its example.
template <typename Limits>
PlatformStatus limitsFromEnvironment(const char* bytesName, const char* secondsName,
                                     const Limits& defaults, Limits& limits) {
  if (PlatformStatus status =
          bytesFromEnvironment(bytesName, std::to_string(defaults.maxBytes), limits.maxBytes);
      !status)
    return status;
  return secondsFromEnvironment(secondsName,
                                std::to_string(static_cast<long long>(defaults.maxSeconds)),
                                limits.maxSeconds);
}

}  // namespace

const char* environmentValue(const char* name) { return std::getenv(name); }

PlatformStatus phoneNumberFromEnvironment(std::string_view fallback, std::string& phone) {
  const char* value = std::getenv("NIMBORAX_PHONE");
  if (value == nullptr) {
    phone = std::string(fallback);
    return PlatformStatus::success();
  }
  const std::string given(value);
  // The dial command and the status screen both take the number as exactly 11 digits; a
  // wrong one would dial someone else or draw a broken box, so it is refused before the run.
  if (given.size() != kPhoneDigits || !allDigits(given))
    return PlatformStatus::badVariable("NIMBORAX_PHONE", "NIMBORAX_PHONE must be exactly 11 digits (such as 18005550199), "
                                "not \"" + given + "\"");
  phone = given;
  return PlatformStatus::success();
}

PlatformStatus reportCeilingFromEnvironment(ReportCeiling& ceiling) {
  return limitsFromEnvironment("NIMBORAX_REPORT_MAX_BYTES", "NIMBORAX_REPORT_MAX_SECONDS",
                               ReportCeiling{}, ceiling);
}

PlatformStatus callBudgetFromEnvironment(CallBudget& budget) {
  return limitsFromEnvironment("NIMBORAX_CALL_MAX_BYTES", "NIMBORAX_CALL_MAX_SECONDS",
                               CallBudget{}, budget);
}

PlatformStatus traceCeilingFromEnvironment(unsigned long long& maxBytes) {
  return bytesFromEnvironment("NIMBORAX_TRACE_MAX_BYTES", std::to_string(kDefaultTraceMaxBytes),
                              maxBytes);
}

bool knownVariable(std::string_view name) {
  for (std::string_view known : kKnownVariables)
    if (name == known) return true;
  constexpr std::string_view kPort = "NIMBORAX_PORT_";
  if (!name.starts_with(kPort)) return false;
  std::string_view number = name.substr(kPort.size());
  if (number.starts_with('-')) number.remove_prefix(1);
  return !number.empty() && allDigits(std::string(number));
}

std::vector<std::string> unknownVariables() {
  std::vector<std::string> unknown;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("NIMBORAX_")) continue;
    const std::string_view name = text.substr(0, text.find('='));
    if (!knownVariable(name)) unknown.emplace_back(name);
  }
  return unknown;
}

}  // namespace nx
