#include "platform/serial/device_probe.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fakes/test_run.h"

namespace nx {
namespace {

// What the probe says of a device, none of them opened: the console list is a file of the
// test's own that names the pty, as the kernel's names the console's devices.
TEST(DeviceProbe, TellsAModemFromWhatCannotBeOne) {
  TempDir dir;
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string pty = ::ttyname(slave);
  writeFile("console", "tty0 " + pty.substr(5) + "\n");  // "pts/3": the kernel's names
  writeFile("other-console", "ttyS9\n");
  writeFile("regular", "not a device");
  struct Case {
    const char* what;
    std::string path;
    std::string consoleList;
    int code;               // 0: usable
    std::string message;
  };
  const std::string here = dir.path.string();
  const Case cases[] = {
      {"a pty nobody names the console", pty, here + "/other-console", 0, ""},
      {"the same pty, named by the console list", pty, here + "/console", EBUSY,
       pty + " is the system console (" + here + "/console), never a modem: map the port to "
       "the modem's own device"},
      {"/dev/console itself", "/dev/console", here + "/other-console", EBUSY,
       "/dev/console is the system console (" + here + "/other-console), never a modem: map "
       "the port to the modem's own device"},
      {"a character device of another class", "/dev/null", here + "/other-console", ENOTTY,
       "/dev/null is not a serial device"},
      {"a regular file", here + "/regular", here + "/other-console", ENOTTY,
       here + "/regular is not a serial device"},
      {"nothing at all", here + "/ttyNone", here + "/other-console", ENOENT,
       "cannot open " + here + "/ttyNone: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlatformStatus probed = probeSerialDevice(c.path, c.consoleList);
    EXPECT_EQ(probed.code, c.code);
    EXPECT_EQ(probed.ok, c.code == 0);
    EXPECT_EQ(probed.message, c.message);
  }
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace nx
