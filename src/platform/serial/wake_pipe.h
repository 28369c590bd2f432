#pragma once

namespace nx {

/// A pipe that wakes a poll: wake() writes a byte, the poll watches readFd(), drain() empties
/// it again. Both ends are non-blocking and closed on exec. Without a pipe (none could be
/// made) readFd() is -1 and wake() does nothing.
class WakePipe {
 public:
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  int readFd() const { return fds_[0]; }
  /// Async-signal-safe (errno is kept); also from another thread.
  void wake() const;
  /// Reads what the pipe holds.
  void drain() const;

 private:
  int fds_[2] = {-1, -1};
};

/// The pipe that a signal needing the run's attention (a resize, a continue) wakes, so that a
/// wait on the line that would otherwise sleep to its end returns. Made before main, so before
/// any handler is installed.
WakePipe& signalWake();

}  // namespace nx
