/*
 * Reads and sets a terminal's rate as a plain number through the kernel's termios2 requests,
 * writing back the attributes just read with only the speed changed.
 */
#include "platform/serial/arbitrary_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace nx {

bool setArbitrarySpeed(int fd, unsigned baud) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  // The input rate has selector bits of its own, IBSHIFT above the output ones; both sets are
  // cleared so that BOTHER stands alone in each.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  return ioctl(fd, TCSETS2, &t) == 0;
}

bool readOutputSpeed(int fd, unsigned& baud) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  baud = t.c_ospeed;
  return true;
}

}  // namespace nx
