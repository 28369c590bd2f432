/*
 * Carries a wake-up from a signal handler or another thread to a poll, as a byte in a pipe.
 */
#include "platform/serial/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace nx {
namespace {

WakePipe gSignalWake;

}  // namespace

WakePipe& signalWake() { return gSignalWake; }

WakePipe::WakePipe() {
  if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

WakePipe::~WakePipe() {
  for (int& fd : fds_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void WakePipe::wake() const {
  if (fds_[1] < 0) return;
  const int savedErrno = errno;
  // A full pipe refuses the byte without blocking, but its read end is readable already, so the
  // poll still wakes.
  const char byte = 1;
  (void)!::write(fds_[1], &byte, 1);
  errno = savedErrno;
}

void WakePipe::drain() const {
  char drained[64];
  while (fds_[0] >= 0 && ::read(fds_[0], drained, sizeof drained) > 0) {
  }
}

}  // namespace nx
