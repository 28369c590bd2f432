#pragma once
#include <termios.h>

#include <string>
#include <vector>

#include "platform/serial/line_transport.h"
#include "platform/serial/modem_line_watch.h"
#include "platform/serial/uucp_lock.h"

namespace nx {

/// A POSIX serial device beneath the line: found through the port mapping
/// (platform/serial/port_map.h), its UUCP lock file taken before it is opened, opened raw and
/// exclusive. Failures throw PlatformError naming the device.
class DeviceTransport : public LineTransport {
 public:
  DeviceTransport() = default;
  ~DeviceTransport() override;
  DeviceTransport(const DeviceTransport&) = delete;
  DeviceTransport& operator=(const DeviceTransport&) = delete;

  std::string name() const override { return path_; }
  /// Opens the port's device as it is set up, writes text and CR LF, waits (bounded) until
  /// they have gone out and closes it again. Nothing passes through a shell. The device's
  /// lock file is taken first and kept for the open that follows (close removes it).
  void sendBeforeOpen(int port, std::string_view text) override;
  /// Maps the port to its device, takes its lock file, opens it without becoming its
  /// controlling terminal, locks it (flock and TIOCEXCL), saves its settings and sets those of
  /// platform/serial/line_termios.h, a rate outside the termios table through the
  /// arbitrary-rate interface; the rate read back must be the one asked for. Raises DTR and RTS
  /// (a device with modem lines that refuses is a PlatformError) and discards stale bytes.
  void open(int port, const LineFormat& format) override;
  bool isOpen() const override { return fd_ >= 0; }
  std::size_t receive(std::string& data) override;
  void purgeReceive() override;
  /// Waits while flow control holds the bytes back; gives up with PlatformError after a
  /// minute without progress. On a device that has hung up (a pty whose other end has closed)
  /// the bytes are dropped, as a modem without carrier would.
  void write(std::string_view bytes) override;
  /// Ignored where the device has no modem-control lines (a pty); where it has them, a change
  /// that the device refuses throws PlatformError (close then still hangs up).
  void setDtr(bool on) override;
  /// DCD, sampled at most once per millisecond. A device without modem-status lines (a pty)
  /// reads as carrier present until it hangs up (its other end closed): a vanished line reads
  /// as carrier lost.
  bool carrierLost() override;
  /// HungUp once the device has shown its hang-up (a read's end or EIO, POLLHUP, ENODEV),
  /// whether or not it has modem lines; else CarrierDown on a device with modem lines whose
  /// DCD is low.
  FarEnd farEnd() override;
  /// On a port with modem lines a wait lasts at most two seconds where the driver wakes it on
  /// a carrier change, a fifth of a second where it cannot.
  TransportWait waitOn() override;
  void changeSeen() override { watch_.drain(); carrierSampledAt_ = -1; }
  bool hangUpSeen() override;
  /// Puts the saved settings back, drops DTR (a run that ends never leaves a call up),
  /// releases the lock, closes and then removes the lock file. When the line is not open it
  /// only removes a lock file still held from the pre-open commands.
  void close() override;
  void setTrace(LineTrace* trace) override { trace_ = trace; }

  /// Async-signal-safe: discards output not yet sent, drops DTR and puts back the settings of
  /// the open device, if any, and removes the lock file this process holds.
  static void hangUpForSignal();

 private:
  /// Opens the device of `port` (its path in `path`), its UUCP lock file taken first (in
  /// NIMBORAX_LOCK_DIR, /var/lock by default, none when it is "none") unless this object
  /// already holds it. A failed open gives the lock up again.
  int lockAndOpen(int port, std::string& path);
  bool sendToDevice(int fd, std::string_view bytes);
  /// The device has hung up: carrier lost from now on, writes dropped.
  void noteHungUp();

  int fd_ = -1;
  std::string path_;
  DeviceLock lock_;
  termios saved_{};
  std::vector<char> chunk_;
  ModemLineWatch watch_;      // wakes waits on a carrier change, on a port with modem lines
  bool carrierLost_ = false;
  bool modemLines_ = false;  // the device has modem-control lines (a pty has none)
  bool hungUp_ = false;  // the device has hung up: writes go nowhere, carrier reads as lost
  long long carrierSampledAt_ = -1;  // monotonic microseconds of the last DCD reading
  int callsSinceSample_ = 0;         // carrierLost calls answered without reading the clock
  LineTrace* trace_ = nullptr;
};

}  // namespace nx
