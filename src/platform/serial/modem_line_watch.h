#pragma once
#include <signal.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/serial/wake_pipe.h"

namespace nx {

/// Lets a wait sleep through a call on a real serial port yet wake when its carrier changes:
/// a thread of its own sits in the driver's wait for a modem-line change (TIOCMIWAIT) and
/// writes a byte to wakeFd() each time one comes. A driver without that wait answers at once
/// with an error; the watch then reports itself inactive and the waits look at the carrier
/// on a clock instead. The thread takes no signal but its own stop signal, whose handling is
/// the process's own again once the watch has stopped.
class ModemLineWatch {
 public:
  ModemLineWatch() = default;
  ModemLineWatch(const ModemLineWatch&) = delete;
  ModemLineWatch& operator=(const ModemLineWatch&) = delete;
  /// stop().
  ~ModemLineWatch();

  /// Starts watching the open device `fd`; false when no thread could be started.
  bool start(int fd);
  /// Ends the watch; returns once the thread no longer touches the device (or, should its
  /// driver never let go, after a second, leaving it behind detached). Safe when not started.
  void stop();
  /// Readable after a carrier change (drain it); -1 when not started.
  int wakeFd() const { return state_ ? state_->wake.readFd() : -1; }
  /// Whether changes wake waits: the thread has been in the driver's wait for a while
  /// without an error.
  bool active() const;
  /// Reads what wakeFd() holds.
  void drain();

 private:
  // What the thread uses: shared, so that a thread left behind never touches freed memory or
  // a closed pipe (the last owner closes it).
  struct State {
    int fd = -1;
    WakePipe wake;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::atomic<long long> waitingSince{-1};  // monotonic microseconds, -1 while not waiting
  };
  static void run(std::shared_ptr<State> state);

  std::thread thread_;
  struct sigaction savedStop_ {};  // the stop signal's handling before start
  std::shared_ptr<State> state_;
};

}  // namespace nx
