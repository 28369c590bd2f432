/*
 * Routes line calls to a serial device or a network line, picked from the port's mapped name. The
 * pre-open commands and the open both choose first, so whichever runs first settles it for later
 * calls.
 */
#include "platform/serial/port_line.h"

#include "platform/system/failure.h"
#include "platform/serial/network_port.h"
#include "platform/serial/port_map.h"

namespace nx {

PortLine::PortLine() : device_(std::make_unique<SerialDevice>()), active_(device_.get()) {}

void PortLine::setCarrierMode(int mode) {
  device_->setCarrierMode(mode);
  if (network_) network_->setCarrierMode(mode);
}

void PortLine::choose(int port) {
  if (chosen_) return;
  std::string name, error;
  // A port that maps to nothing is the serial device's to report.
  if (devicePathForPort(port, name, error) && isNetworkPortName(name)) {
    NetworkPort address;
    // Thrown before chosen_ is set, so the next call reads the mapping afresh.
    if (!parseNetworkPort(name, address, error)) throw PlatformError(error);
    network_ = std::make_unique<NetworkLine>(address);
    // Until now only the device had the wake descriptor; the new line needs the stored copy.
    network_->setWakeFd(wakeFd_, wakeWanted_);
    if (trace_) network_->setTrace(std::move(trace_));
    active_ = network_.get();
  } else if (trace_) {
    device_->setTrace(std::move(trace_));
  }
  chosen_ = true;
}

void PortLine::sendBeforeOpen(int port, std::string_view text) {
  choose(port);
  active_->sendBeforeOpen(port, text);
}

void PortLine::openLine(int port, int irq, const LineFormat& format) {
  choose(port);
  active_->openLine(port, irq, format);
}

void PortLine::closeLine() {
  device_->closeLine();
  if (network_) network_->closeLine();
}

void PortLine::setWakeFd(int fd, std::function<bool()> wanted) {
  wakeFd_ = fd;
  wakeWanted_ = wanted;
  device_->setWakeFd(fd, wanted);
  if (network_) network_->setWakeFd(fd, std::move(wanted));
}

void PortLine::wakeForSignal() {
  // Being static, this cannot see active_, so both kinds of line are told.
  SerialDevice::wakeForSignal();
  NetworkLine::wakeForSignal();
}

void PortLine::hangUpForSignal() {
  SerialDevice::hangUpForSignal();
  NetworkLine::hangUpForSignal();
}

}  // namespace nx
