#include "platform/serial/port_check.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/serial/device_probe.h"
#include "platform/serial/lock_probe.h"
#include "platform/serial/network_port.h"
#include "platform/serial/port_map.h"
#include "platform/serial/uucp_lock.h"

namespace nx {

PlatformStatus checkPortBeforeOpen(int port) {
  std::string path;
  if (PlatformStatus mapped = devicePathForPort(port, path); !mapped) return mapped;
  if (isNetworkPortName(path)) {
    // Never connected to here: a connection would take the port from the server's other users.
    NetworkPort address;
    return parseNetworkPort(path, address);
  }
  if (PlatformStatus usable = probeSerialDevice(path); !usable) return usable;
  std::string dir;
  if (PlatformStatus named = lockDirectoryFor(std::getenv("NIMBORAX_LOCK_DIR"), dir); !named)
    return named;
  if (dir.empty()) return PlatformStatus::success();
  if (PlatformStatus writable = probeLockDirectory(dir); !writable)
    return PlatformStatus::badVariable("NIMBORAX_LOCK_DIR",
                                      "cannot lock " + path + ": " + writable.message);
  if (const long holder = livingLockHolder(dir, path); holder > 0) {
    // In the words the lock itself refuses the device with.
    return PlatformStatus::said("cannot lock " + path + ": held by " + describeProcess(holder),
                                EBUSY);
  }
  return PlatformStatus::success();
}

}  // namespace nx
