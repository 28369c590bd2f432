/*
 * Turns a port name into protocol, host and port number, and writes those back as an address or as
 * words for messages. The checks cover form alone; whether the host exists is settled when
 * connecting. IPv6 hosts are stored without brackets, and the two writers put them back whenever
 * the host contains a colon.
 */
#include "platform/serial/network_port.h"

namespace nx {
namespace {

constexpr std::string_view kRfc2217 = "rfc2217://";
constexpr std::string_view kRaw = "tcp://";

bool validHostName(std::string_view host) {
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return !host.empty();
}

bool validIpv6(std::string_view host) {
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') ||
                    c == ':' || c == '.';
    if (!ok) return false;
  }
  // The colon is required because the writers recognise IPv6 by it.
  return host.find(':') != std::string_view::npos;
}

}  // namespace

// Accepts any scheme, so a mistyped one reaches parseNetworkPort() and is reported there instead
// of being taken for a device path.
bool isNetworkPortName(std::string_view name) {
  return name.find("://") != std::string_view::npos;
}

// port is assigned only on success; after a failure it keeps its old value.
PlatformStatus parseNetworkPort(std::string_view name, NetworkPort& port) {
  const std::string shown(name);
  auto bad = [&](const std::string& why) {
    return PlatformStatus::said("bad network port " + shown + ": " + why +
                                " (write rfc2217://HOST:PORT or tcp://HOST:PORT)");
  };
  NetworkPort parsed;
  std::string_view rest;
  if (name.starts_with(kRfc2217)) {
    parsed.protocol = NetworkPort::Protocol::Rfc2217;
    rest = name.substr(kRfc2217.size());
  } else if (name.starts_with(kRaw)) {
    parsed.protocol = NetworkPort::Protocol::Raw;
    rest = name.substr(kRaw.size());
  } else {
    return bad("unknown scheme");
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view host, number;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return bad("no ] after the IPv6 address");
    // For [::1]:2001 the bracket closes at index 4, so the host is the 3 characters from index 1
    // and the number starts at index 6.
    host = rest.substr(1, close - 1);
    if (!validIpv6(host)) return bad("not an IPv6 address inside [ ]");
    if (close + 1 >= rest.size() || rest[close + 1] != ':') return bad("no :PORT after ]");
    number = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return bad("no :PORT");
    host = rest.substr(0, colon);
    number = rest.substr(colon + 1);
    // The split was at the last colon, so ::1:2001 leaves ::1 as host and is refused here with the
    // hint about brackets.
    if (host.find(':') != std::string_view::npos) return bad("an IPv6 address needs [ ]");
    if (!validHostName(host)) return bad("no host name or address");
  }
  long value = 0;
  for (char c : number) {
    // Testing the value before it grows keeps it from overflowing: 99999999999 stops at its sixth
    // digit, with 99999 held.
    if (c < '0' || c > '9' || value > 65535) return bad("the port is not a number 1-65535");
    value = value * 10 + (c - '0');
  }
  if (number.empty() || value < 1 || value > 65535) return bad("the port is not a number 1-65535");
  parsed.host = std::string(host);
  // Written anew from the value, so 02001 and 2001 compare equal.
  parsed.port = std::to_string(value);
  port = parsed;
  return PlatformStatus::success();
}

std::string networkAddress(const NetworkPort& port) {
  const bool v6 = port.host.find(':') != std::string::npos;
  return (v6 ? "[" + port.host + "]" : port.host) + ":" + port.port;
}

std::string describeNetworkPort(const NetworkPort& port) {
  const bool v6 = port.host.find(':') != std::string::npos;
  return "host " + (v6 ? "[" + port.host + "]" : port.host) + " port " + port.port;
}

}  // namespace nx
