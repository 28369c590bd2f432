#include "platform/platform.h"
#include "run/run_context.h"

// Placeholder until the environment settings are checked.
namespace nx {

bool phoneNumberFromEnvironment(std::string& phone, std::string&) {
  phone = kDefaultPhoneNumber;
  return true;
}

}  // namespace nx
