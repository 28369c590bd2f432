#include "platform/serial/modem_line_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace nx {
namespace {

// A device whose driver cannot wait for a modem-line change (a pty): the watch says so at
// once (a wake, then inactive for good), so the waits fall back to looking on a clock, and it
// stops without delay. A watch never started, or stopped twice, is harmless.
TEST(ModemLineWatch, DeviceWithoutTheDriversWaitFallsBackAtOnce) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ModemLineWatch idle;
  EXPECT_FALSE(idle.active());
  EXPECT_EQ(idle.wakeFd(), -1);
  idle.stop();

  ModemLineWatch watch;
  ASSERT_TRUE(watch.start(slave));
  pollfd woke{watch.wakeFd(), POLLIN, 0};
  ASSERT_EQ(poll(&woke, 1, 5000), 1) << "the failed wait must wake the waits";
  watch.drain();
  EXPECT_FALSE(watch.active());
  watch.stop();
  watch.stop();
  EXPECT_EQ(watch.wakeFd(), -1);
  close(slave);
  close(master);
}

}  // namespace
}  // namespace nx
