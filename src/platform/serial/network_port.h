#pragma once
#include <string>
#include <string_view>

#include "platform/system/failure.h"

namespace nx {

/// A channel's port served over TCP: by a terminal server speaking the Telnet COM-PORT option
/// (rfc2217://HOST:PORT), or as a raw TCP port that carries the line's bytes alone
/// (tcp://HOST:PORT).
struct NetworkPort {
  enum class Protocol { Rfc2217, Raw };
  Protocol protocol = Protocol::Rfc2217;
  std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
  std::string port;  // the TCP port, 1-65535, in decimal
  bool operator==(const NetworkPort&) const = default;
};

/// Whether a port's name is a network address rather than a device path: it has a scheme
/// ("something://").
bool isNetworkPortName(std::string_view name);

/// Reads rfc2217://HOST:PORT or tcp://HOST:PORT (IPv6 in brackets: rfc2217://[::1]:2001).
/// A failure saying what is wrong for anything else.
PlatformStatus parseNetworkPort(std::string_view name, NetworkPort& port);

/// "127.0.0.1:2001" ("[::1]:2001"): the address as a port's name writes it.
std::string networkAddress(const NetworkPort& port);

/// "host 127.0.0.1 port 2001" (an IPv6 address in brackets), for messages.
std::string describeNetworkPort(const NetworkPort& port);

}  // namespace nx
