#pragma once
#include <deque>
#include <optional>
#include <random>
#include <string>

#include "dialogue.h"
#include "report_library.h"

namespace sim {

/// What one pump of the output did and what it waits for.
struct PumpResult {
  /// Seconds until something more is due; negative when nothing is queued.
  double wakeIn = -1;
  /// The descriptor is full: wait until it is writable.
  bool needWritable = false;
  /// A HangUp or BinaryOff action was reached with everything before it sent.
  std::optional<Action::Kind> reached;
};

/// The queue of actions to carry out on the line, sent at a line speed of `bps` bit/s with
/// 10 bits a byte (0 = as fast as the descriptor takes it). Idle time earns no credit: a
/// burst after a pause starts at the line speed again.
class PacedOutput {
 public:
  /// `writeSize` bytes go out per write while paced (0: about 10 ms of line time).
  /// With `bursts`, every write holds 1 to 12 bytes and a gap of 1 to 3 ms follows it.
  explicit PacedOutput(long bps, long writeSize = 0, bool bursts = false)
      : bps_(bps), writeSize_(writeSize), bursts_(bursts) {}

  void push(Action action) { queue_.push_back(std::move(action)); }

  /// Writes to the non-blocking `fd` whatever is due at `now` (seconds, monotonic).
  PumpResult pump(int fd, double now);

 private:
  /// How many of the `left` pending bytes may go at `now`: 0 when none may yet, with
  /// `r.wakeIn` saying when.
  std::size_t bytesDue(std::size_t left, double now, PumpResult& r);
  // The two steps of a pump; each gives false when the pump is to return `r`.
  /// Writes what is due of the pending text.
  bool sendPending(int fd, double now, PumpResult& r);
  /// With the pending text out: the rest of a generated text, the end of a pause, or the
  /// next action.
  bool takeNext(double now, PumpResult& r);

  long bps_;
  long writeSize_;
  bool bursts_;
  double nextBurstAt_ = -1;
  std::minstd_rand rng_{12345};
  std::deque<Action> queue_;
  std::string pending_;
  std::size_t offset_ = 0;
  std::optional<BigReport> big_;
  double pauseUntil_ = -1;
  double burstStart_ = -1;
  long long burstSent_ = 0;
};

}  // namespace sim
