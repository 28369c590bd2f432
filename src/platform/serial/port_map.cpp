/*
 * Turns a port number into the device path or network address that the environment gives for it,
 * so port 2 is looked up as NIMBORAX_PORT_2.
 */
#include "platform/serial/port_map.h"

#include <cerrno>
#include <cstdlib>

namespace nx {

std::string portVariable(int port) { return "NIMBORAX_PORT_" + std::to_string(port); }

PlatformStatus devicePathForPort(int port, std::string& path) {
  const std::string variable = portVariable(port);
  const char* value = std::getenv(variable.c_str());
  // Set but empty counts as unmapped; path is written only on success.
  if (value != nullptr && *value != '\0') {
    path = value;
    return PlatformStatus::success();
  }
  PlatformStatus unmapped = PlatformStatus::badVariable(
      variable, "port " + std::to_string(port) + " has no device: " + variable +
      (value == nullptr ? " is not set" : " is empty") +
      "; set it to the modem's device (such as /dev/ttyUSB0) or network port "
      "(rfc2217://HOST:PORT)");
  unmapped.code = ENOENT;
  return unmapped;
}

}  // namespace nx
