#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial_line.h"

namespace nx {

struct FakeClock;

/// A scripted remote on a serial line. It records every byte sent and every control change,
/// and answers what it receives from `script`.
struct FakeLine : SerialLine {
  /// Fires once, in order: when the bytes sent since the previous rule fired contain `when`,
  /// `reply` is queued for reading ("" matches at the next write).
  struct Rule {
    std::string when;
    std::string reply;
  };
  /// Bytes that arrive once the linked clock reads `at` or later.
  struct Timed {
    double at;
    std::string bytes;
  };
  struct OpenArgs {
    int port = -1, irq = -1;
    LineFormat format{-1, DataBits::Five, Parity::Odd, StopBits::Two, FlowControl::None};
  };

  std::deque<Rule> script;
  std::deque<Timed> timed;
  /// Called after every write with the bytes just written, after the script has run.
  std::function<void(FakeLine&, const std::string&)> onWrite;
  /// Called at the start of every waitForInput, e.g. to drop the carrier or press a key
  /// while a loop idles.
  std::function<void(FakeLine&)> onWait;
  /// Called after every takeReceived with the number of bytes just taken, e.g. to press a
  /// key or drop the carrier between two bursts.
  std::function<void(FakeLine&, std::size_t)> onTake;

  std::string incoming;             // sent by the remote, not yet read
  std::string sent;                 // every byte written, in order
  std::vector<std::string> writes;  // one entry per writeString
  std::vector<std::pair<int, std::string>> preOpen;  // sendBeforeOpen calls
  std::vector<bool> dtr;            // every setDtr
  std::vector<double> dtrAt;        // the linked clock's reading at each setDtr (0 unlinked)
  std::vector<std::string> events;  // "open", "flush", "dtr 0", "write ...", "close", in order
  OpenArgs openArgs;
  bool carrier = true;
  FarEnd farEndNow = FarEnd::Present;  // Closed: a network connection the server closed
  bool modemLines = false;  // carrier off reads as CarrierDown (a real modem's DCD)
  std::string portShown = "/dev/ttyFAKE";
  bool opened = false;
  bool closed = false;
  int flushes = 0;
  double waitedSeconds = 0;
  std::size_t burstLimit = 0;  // the most bytes one receivedBytes() shows, 0 for no limit
  int bursts = 0;              // receivedBytes() calls that showed bytes
  FakeClock* clock = nullptr;  // when set, waitForInput moves it and timed bytes arrive by it

  void sendBeforeOpen(int port, std::string_view text) override;
  void openLine(int port, int irq, const LineFormat& format) override;
  void flushReceive() override;
  void setDtr(bool on) override;
  /// What has arrived, up to `burstLimit` bytes (0: all of it).
  std::string_view receivedBytes() override;
  void takeReceived(std::size_t count) override;
  void writeString(std::string_view text) override;
  /// Lost when `carrier` is off or the far end is not Present.
  bool carrierLost() override;
  /// `farEndNow`; CarrierDown too when `carrier` is off on a line with `modemLines`.
  FarEnd farEnd() override;
  std::string portName() override { return portShown; }
  void closeLine() override;
  void waitForInput(double seconds) override;

 private:
  void deliverTimed();
  std::string sinceRule_;
};

}  // namespace nx
