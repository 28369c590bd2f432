#pragma once
#include <termios.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/line_trace.h"
#include "platform/serial/modem_line_watch.h"
#include "platform/serial_line.h"
#include "platform/serial/uucp_lock.h"

namespace nx {

/// The real SerialLine: a POSIX serial device found through the port mapping, its UUCP lock
/// file taken before it is opened (platform/uucp_lock.h), opened raw and exclusive, read into
/// a receive buffer of its own. Opening and writing throw PlatformError with a short message
/// naming the device.
class SerialDevice : public SerialLine {
 public:
  SerialDevice();
  ~SerialDevice() override;
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  void setCarrierMode(int mode) override;
  /// Opens the port's device as it is set up, writes text and CR LF, waits (bounded) until
  /// they have gone out and closes it again. Nothing passes through a shell. The device's
  /// lock file is taken first and kept for the open that follows (closeLine removes it).
  void sendBeforeOpen(int port, std::string_view text) override;
  /// Maps the port to its device (see platform/port_map.h), takes its lock file, opens it
  /// without becoming its controlling terminal, locks it (flock and TIOCEXCL), saves its
  /// settings and sets those of platform/line_termios.h, a rate outside the termios table through the arbitrary-rate
  /// interface; the rate read back must be the one asked for. Raises DTR and RTS (a device with
  /// modem lines that refuses is a PlatformError) and discards stale received bytes.
  void openLine(int port, int irq, const LineFormat& format) override;
  void flushReceive() override;
  /// Ignored where the device has no modem-control lines (a pty); where it has them, a change
  /// that the device refuses throws PlatformError (closeLine then still hangs up on close).
  void setDtr(bool on) override;
  /// Refills the receive buffer with one large read only when it is empty.
  bool dataWaiting() override;
  int readByte() override;
  /// What the receive buffer holds, refilled with one large read when it is empty.
  std::string_view receivedBytes() override;
  void takeReceived(std::size_t count) override;
  /// Hands every byte to the device, waiting while flow control holds it back; gives up with
  /// PlatformError after a minute without progress. On a device that has hung up (a pty whose
  /// other end has closed) the bytes are dropped, as a modem without carrier would.
  void writeString(std::string_view text) override;
  /// DCD, sampled at most once per millisecond. A device without modem-status lines (a pty)
  /// reads as carrier present until it hangs up (its other end closed): a vanished line reads
  /// as carrier lost.
  bool carrierLost() override;
  /// Puts the saved settings back, drops DTR (a run that ends never leaves a call up),
  /// releases the lock, closes and then removes the lock file. When the line is not open it
  /// only removes a lock file still held from the pre-open commands.
  void closeLine() override;
  /// Sleeps until a byte arrives, the device hangs up, a key is typed, a signal asks for
  /// the run's attention (wakeForSignal), the carrier changes, or `seconds` pass. On a port
  /// with modem lines whose driver cannot wake it on a carrier change, at most a fifth of a
  /// second, so that the carrier is looked at again (two seconds where it can).
  void waitForInput(double seconds) override;
  void noteStep(std::string_view words) override;
  /// Async-signal-safe: ends the wait under way, or the next one at once.
  static void wakeForSignal();

  /// Every chunk read from and written to the device from now on, and what the device does
  /// (open, DTR, close), goes to `trace`; none when it is null. Costs nothing per byte.
  void setTrace(std::unique_ptr<LineTrace> trace);
  /// waitForInput also returns when `fd` (the keyboard; -1 for none) is readable, at those
  /// waits for which `wanted` (when given) says so: keys that are not read, or that are meant
  /// for another job (a run in the background), must not wake every wait at once. A wait the
  /// keyboard may not wake lasts at most a quarter of a second, so that the run finds itself
  /// back in the foreground soon (nothing announces it).
  void setWakeFd(int fd, std::function<bool()> wanted = {});
  /// Async-signal-safe: discards output not yet sent, drops DTR and puts back the settings of
  /// the open device, if any, and removes the lock file this process holds.
  static void hangUpForSignal();

 private:
  void fill();
  enum class WaitEnd { Time, Woken, HungUp };
  /// One poll of at most `seconds` on the line (when `watchLine`), the keyboard `keys` (-1:
  /// none), the signal wake and the carrier watch; drains the wakes that ended it.
  WaitEnd pollOnce(bool watchLine, int keys, double seconds);
  /// Opens the device of `port` (its path in `path`), its UUCP lock file taken first (in
  /// NIMBORAX_LOCK_DIR, /var/lock by default, none when it is "none") unless this object
  /// already holds it. A failed open gives the lock up again.
  int lockAndOpen(int port, std::string& path);

  int fd_ = -1;
  int wakeFd_ = -1;
  std::function<bool()> wakeWanted_;
  std::string path_;
  DeviceLock lock_;
  termios saved_{};
  std::vector<unsigned char> buffer_;
  std::size_t head_ = 0;  // next byte to hand out
  std::size_t tail_ = 0;  // end of the bytes read
  std::size_t lastFill_ = 0;  // bytes the last read brought, until the next wait
  ModemLineWatch watch_;      // wakes waits on a carrier change, on a port with modem lines
  bool carrierLost_ = false;
  bool modemLines_ = false;  // the device has modem-control lines (a pty has none)
  bool hungUp_ = false;  // the device has hung up: writes go nowhere, carrier reads as lost
  long long carrierSampledAt_ = -1;  // monotonic microseconds of the last DCD reading
  int callsSinceSample_ = 0;         // carrierLost calls answered without reading the clock
  std::unique_ptr<LineTrace> trace_;  // null unless NIMBORAX_TRACE asks for one
};

}  // namespace nx
