/*
 * Answers the line's calls with fixed results: no byte waits, reads give 0 and the carrier never
 * counts as lost. Only waitForInput and setWakeFd do work, sharing wakeFd_.
 */
#include "platform/serial_device.h"

#include <poll.h>

// Placeholder until the device is built: a line that is never open.
namespace nx {

SerialDevice::SerialDevice() = default;
SerialDevice::~SerialDevice() = default;
void SerialDevice::setCarrierMode(int) {}
void SerialDevice::sendBeforeOpen(int, std::string_view) {}
void SerialDevice::openLine(int, int, int, int, long, int) {}
void SerialDevice::flushReceive() {}
void SerialDevice::setDtr(bool) {}
bool SerialDevice::dataWaiting() { return false; }
int SerialDevice::readByte() { return 0; }
void SerialDevice::writeString(std::string_view) {}
bool SerialDevice::carrierLost() { return false; }
void SerialDevice::closeLine() {}
void SerialDevice::waitForInput(double seconds) {
  pollfd p{wakeFd_, POLLIN, 0};
  // Without a descriptor the count is 0 and poll just sleeps; 0.25 seconds become 250 ms, and less
  // than a millisecond becomes 0, no wait.
  poll(&p, wakeFd_ >= 0 ? 1 : 0, static_cast<int>(seconds * 1000));
}
void SerialDevice::setWakeFd(int fd) { wakeFd_ = fd; }
void SerialDevice::hangUpForSignal() {}

}  // namespace nx
