#pragma once
#include "platform/system/failure.h"

namespace nx {

/// Whether the run could open and lock the line of `port`, asked without opening, locking or
/// connecting to anything: the port must be mapped (port_map.h); a network port's address
/// must read; a device must be a serial device that is not the system console and that the
/// run's own identity may read and write (device_probe.h), its lock directory one the run
/// may write, and no living process may hold its lock files. The failure in the words a run
/// ends with.
PlatformStatus checkPortBeforeOpen(int port);

}  // namespace nx
