#pragma once
#include <termios.h>

#include <deque>
#include <string>

#include "platform/keyboard.h"
#include "platform/monotonic.h"

namespace nx {

/// The keyboard of a terminal, read without waiting. The terminal is put into raw mode (no
/// echo, no line editing, no XON/XOFF, signal keys such as Ctrl-C kept) for the keyboard's
/// life and restored afterwards. To stay cheap when asked once per received byte, the
/// terminal is read at most once per millisecond; a lone ESC is told from the start of an
/// escape sequence by waiting kEscTimeout for the rest of it.
class TerminalKeyboard : public Keyboard {
 public:
  static constexpr double kEscTimeout = 0.030;
  static constexpr double kSampleInterval = 0.001;

  /// `now` gives the monotonic time in seconds (tests pass their own). The coarse clock
  /// serves: the keyboard is asked once per received byte, and a few milliseconds are plenty
  /// for pacing its reads and timing a lone ESC.
  explicit TerminalKeyboard(int fd, double (*now)() = coarseMonotonicSeconds);
  /// restore().
  ~TerminalKeyboard() override;

  std::string pendingKey() override;

  /// Puts the terminal's modes back as they were. Safe to call more than once.
  void restore();
  /// False when the descriptor is no terminal, or once restored: then no key is read.
  bool raw() const { return raw_; }

  /// Async-signal-safe: puts back the modes of the terminal of the keyboard that exists.
  static void restoreForSignal();
  /// Async-signal-safe, for a run that is continued after a stop (Ctrl-Z, then fg): puts
  /// the keyboard's raw mode back, which the stop gave up and a shell may have changed.
  /// Leaves the modes alone while the run is not in the terminal's foreground.
  static void resumeForSignal();

 private:
  void sample();

  int fd_;
  double (*now_)();
  termios saved_{};
  bool raw_ = false;
  double lastSample_ = -1;
  double lastByte_ = 0;
  std::string partial_;  // an ESC or a sequence still arriving
  std::deque<std::string> keys_;
};

}  // namespace nx
