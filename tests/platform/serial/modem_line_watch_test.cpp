#include "platform/serial/modem_line_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <unistd.h>

namespace nx {
namespace {

// A device whose driver cannot wait for a modem-line change (a pty): the watch says so at
// once (a wake, then inactive for good), so the waits fall back to looking on a clock, and it
// stops without delay, giving the process its own handling of the stop signal back and
// leaving no descriptor open. A watch never started, or stopped twice, is harmless.
TEST(ModemLineWatch, DeviceWithoutTheDriversWaitFallsBackAtOnce) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ModemLineWatch idle;
  EXPECT_FALSE(idle.active());
  EXPECT_EQ(idle.wakeFd(), -1);
  idle.stop();

  struct sigaction before {};
  sigaction(SIGURG, nullptr, &before);
  const int nextFd = dup(master);  // the lowest free descriptor
  close(nextFd);

  ModemLineWatch watch;
  ASSERT_TRUE(watch.start(slave));
  pollfd woke{watch.wakeFd(), POLLIN, 0};
  ASSERT_EQ(poll(&woke, 1, 5000), 1) << "the failed wait must wake the waits";
  watch.drain();
  EXPECT_FALSE(watch.active());
  watch.stop();
  watch.stop();
  EXPECT_EQ(watch.wakeFd(), -1);
  struct sigaction after {};
  sigaction(SIGURG, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  const int freeAgain = dup(master);
  EXPECT_EQ(freeAgain, nextFd) << "the watch's pipe must be closed";
  close(freeAgain);
  close(slave);
  close(master);
}

}  // namespace
}  // namespace nx
