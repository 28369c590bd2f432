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
    return PlatformStatus::said("NIMBORAX_PHONE must be exactly 11 digits (such as 18005550199), "
                                "not \"" + given + "\"");
  phone = given;
  return PlatformStatus::success();
}

}  // namespace nx
