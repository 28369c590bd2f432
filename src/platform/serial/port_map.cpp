#include "platform/serial/port_map.h"

#include <cstdlib>

namespace nx {
namespace {

struct StandardPort {
  int number;
  int baseAddress;
  const char* device;
};

// COM1 to COM4 at their usual base addresses (0x3F8, 0x2F8, 0x3E8, 0x2E8).
constexpr StandardPort kStandardPorts[] = {
    {1, 1016, "/dev/ttyS0"},
    {2, 760, "/dev/ttyS1"},
    {3, 1000, "/dev/ttyS2"},
    {4, 744, "/dev/ttyS3"},
};

}  // namespace

PlatformStatus devicePathForPort(int port, std::string& path) {
  const std::string variable = "NIMBORAX_PORT_" + std::to_string(port);
  if (const char* value = std::getenv(variable.c_str())) {
    if (*value == '\0') {
      return PlatformStatus::said(variable + " is empty: set it to the device of port " +
                                  std::to_string(port));
    }
    path = value;
    return PlatformStatus::success();
  }
  for (const StandardPort& p : kStandardPorts) {
    if (port == p.number || port == p.baseAddress) {
      path = p.device;
      return PlatformStatus::success();
    }
  }
  return PlatformStatus::said("port " + std::to_string(port) + " has no device: set " + variable);
}

}  // namespace nx
