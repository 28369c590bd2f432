#include <charconv>
#include <cstdlib>

#include "platform/system/environment.h"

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

}  // namespace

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
  if (const char* value = std::getenv("NIMBORAX_REPORT_MAX_BYTES")) {
    unsigned long long bytes = 0;
    if (!wholeNumber(value, 1, ~0ULL, bytes))
      return PlatformStatus::badVariable(
          "NIMBORAX_REPORT_MAX_BYTES",
          "NIMBORAX_REPORT_MAX_BYTES must be a whole number of bytes, at least 1 (such as "
          "16777216), not \"" + std::string(value) + "\"");
    ceiling.maxBytes = bytes;
  }
  if (const char* value = std::getenv("NIMBORAX_REPORT_MAX_SECONDS")) {
    unsigned long long seconds = 0;
    if (!wholeNumber(value, 1, static_cast<unsigned long long>(kMaxCeilingSeconds), seconds))
      return PlatformStatus::badVariable(
          "NIMBORAX_REPORT_MAX_SECONDS",
          "NIMBORAX_REPORT_MAX_SECONDS must be a whole number of seconds from 1 to " +
          std::to_string(static_cast<long>(kMaxCeilingSeconds)) + " (such as 1800), not \"" +
          std::string(value) + "\"");
    ceiling.maxSeconds = static_cast<double>(seconds);
  }
  return PlatformStatus::success();
}

}  // namespace nx
