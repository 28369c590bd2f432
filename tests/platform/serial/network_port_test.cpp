// The names that point a channel's port at the network, and the clear error for a bad one.
#include "platform/serial/network_port.h"

#include <gtest/gtest.h>

namespace nx {
namespace {

TEST(NetworkPortTest, ReadsTheTwoSchemesAndRefusesWhatIsMalformed) {
  using P = NetworkPort::Protocol;
  struct Case {
    const char* name;
    bool ok;
    NetworkPort port;
    const char* error;  // the part after the name
  };
  // Accepted names come back normalised: "[::1]" loses its brackets, a slash after the port is
  // dropped, and "02001" becomes "2001". The port stays text, so a leading zero left in would make
  // the comparison fail.
  const Case cases[] = {
      {"rfc2217://127.0.0.1:2001", true, {P::Rfc2217, "127.0.0.1", "2001"}, ""},
      {"tcp://modems.example:7001", true, {P::Raw, "modems.example", "7001"}, ""},
      {"rfc2217://[::1]:2001", true, {P::Rfc2217, "::1", "2001"}, ""},
      {"tcp://[fe80::1%eth0]:1", false, {}, "not an IPv6 address inside [ ]"},
      {"rfc2217://host:2001/", true, {P::Rfc2217, "host", "2001"}, ""},
      {"rfc2217://host:02001", true, {P::Rfc2217, "host", "2001"}, ""},
      {"telnet://host:23", false, {}, "unknown scheme"},
      {"rfc2217://host", false, {}, "no :PORT"},
      {"rfc2217://:2001", false, {}, "no host name or address"},
      {"rfc2217://host:0", false, {}, "the port is not a number 1-65535"},
      {"rfc2217://host:65536", false, {}, "the port is not a number 1-65535"},
      {"rfc2217://host:", false, {}, "the port is not a number 1-65535"},
      {"rfc2217://host:20x1", false, {}, "the port is not a number 1-65535"},
      {"rfc2217://::1:2001", false, {}, "an IPv6 address needs [ ]"},
      {"rfc2217://[::1]2001", false, {}, "no :PORT after ]"},
      {"rfc2217://[::1:2001", false, {}, "no ] after the IPv6 address"},
      {"tcp://a b:1", false, {}, "no host name or address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkPort port;
    EXPECT_TRUE(isNetworkPortName(c.name));
    const PlatformStatus parsed = parseNetworkPort(c.name, port);
    const std::string& error = parsed.message;
    // Stops the test at the first row with the wrong outcome, since the checks below depend on
    // which outcome it was.
    ASSERT_EQ(parsed.ok, c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(port, c.port);
    } else {
      EXPECT_EQ(error, std::string("bad network port ") + c.name + ": " + c.error +
                           " (write rfc2217://HOST:PORT or tcp://HOST:PORT)");
    }
  }
  EXPECT_FALSE(isNetworkPortName("/dev/ttyUSB0"));
  // The host is stored without brackets, so they must be put back here to keep its colons apart
  // from the port.
  EXPECT_EQ(describeNetworkPort({P::Rfc2217, "::1", "2001"}), "host [::1] port 2001");
}

}  // namespace
}  // namespace nx
