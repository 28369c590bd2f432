#pragma once
#include "platform/serial/network_port.h"
#include "platform/system/failure.h"

namespace nx {

/// Looks the host up and connects to it, both within `seconds` together: a name server that
/// does not answer counts against the same limit as a host that does not. On success `fd` is
/// the connected socket (non-blocking, closed on exec, no coalescing delay, keep-alive on);
/// else a failure "cannot connect to host H port P: <why>".
PlatformStatus connectWithin(const NetworkPort& address, double seconds, int& fd);

}  // namespace nx
