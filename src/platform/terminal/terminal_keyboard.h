#pragma once
#include <termios.h>

#include <deque>
#include <string>

#include "platform/keyboard.h"
#include "platform/system/monotonic.h"

namespace nx {

/// Whether this process's group is the foreground group of the terminal `fd`: only then are
/// its keys meant for the run, and only then may the run read it or change its modes.
bool inTerminalForeground(int fd);

/// Waits (poll) until `fd` can be read, at most `seconds` (at most a second); 0 only looks.
bool pollReadable(int fd, double seconds);

/// The keyboard of a terminal, read without waiting. While the run is in the terminal's
/// foreground the terminal is in raw mode (no echo, no line editing, no XON/XOFF, signal keys
/// such as Ctrl-C kept), restored at the end; in the background it is neither read nor
/// changed (a run started in the background takes raw mode once it is brought forward).
/// To stay cheap when asked once per received byte, the terminal is read at most once per
/// kSampleInterval. An ESC at the end of what was read is settled in that same call: when
/// nothing follows within kEscTimeout of reading it, it is the ESC key, else the bytes that
/// follow decide (an escape sequence becomes one extended key). So that call waits up to
/// kEscTimeout, and only then.
class TerminalKeyboard : public Keyboard {
 public:
  static constexpr double kEscTimeout = 0.030;
  static constexpr double kSampleInterval = 0.001;

  /// What the keyboard asks of the system; tests pass their own.
  struct Hooks {
    /// The monotonic time in seconds. The coarse clock serves: the keyboard is asked once
    /// per received byte, and a few milliseconds are plenty for pacing its reads and timing
    /// a lone ESC.
    double (*now)() = coarseMonotonicSeconds;
    /// Waits until the terminal can be read, at most the given seconds (0: only looks).
    bool (*waitReadable)(int fd, double seconds) = pollReadable;
    /// Whether the run has the terminal's foreground.
    bool (*inForeground)(int fd) = inTerminalForeground;
  };

  explicit TerminalKeyboard(int fd) : TerminalKeyboard(fd, Hooks{}) {}
  TerminalKeyboard(int fd, Hooks hooks);
  /// restore().
  ~TerminalKeyboard() override;

  std::string pendingKey() override;
  /// The stop signal the process has noted (platform/system/stop_signals.h).
  std::string stopRequest() override;

  /// Puts the terminal's modes back as they were (left alone in the background, where they
  /// are the foreground job's). Safe to call more than once; no key is read afterwards.
  void restore();
  /// False when the descriptor is no terminal, once restored, and until a run started in the
  /// background has come to the foreground: then no key is read.
  bool raw() const { return raw_; }
  /// Whether input on the terminal should end a wait for input: the keyboard is (or is about
  /// to be) read and the run is in the foreground. Keys meant for another job never wake it.
  bool wakesWaits() const;

  /// `f` is called when the run is found back in the terminal's foreground after a time in
  /// the background (the screen wants drawing again).
  void whenBroughtForward(void (*f)());

  /// Async-signal-safe: puts back the modes of the terminal of the keyboard that exists,
  /// when the run is in its foreground.
  static void restoreForSignal();
  /// Async-signal-safe, for a run that is continued after a stop (Ctrl-Z, then fg): puts
  /// the keyboard's raw mode back, which the stop gave up and a shell may have changed.
  /// Leaves the modes alone while the run is not in the terminal's foreground.
  static void resumeForSignal();

 private:
  void takeTerminal();
  void sample();
  bool readAvailable();

  int fd_;
  Hooks hooks_;
  termios saved_{};
  termios rawModes_{};
  bool raw_ = false;
  bool waitingForForeground_ = false;  // a terminal not yet put into raw mode
  bool inBackground_ = false;          // last seen outside the terminal's foreground
  void (*broughtForward_)() = nullptr;
  double lastSample_ = -1;
  double lastByte_ = 0;  // when the last bytes were read
  std::string partial_;  // an escape sequence still arriving, within one sample
  std::deque<std::string> keys_;
};

}  // namespace nx
