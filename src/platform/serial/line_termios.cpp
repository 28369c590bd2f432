/*
 * Turns a line format into termios attributes without touching a device. speedFor() sorts a rate
 * into one of four ways of setting it, and lineTermios() uses that choice to take framing and
 * speed from the format or keep them. For Arbitrary and Refused it sets the framing but leaves the
 * speed alone, so the caller must act on those two itself.
 */
#include "platform/serial/line_termios.h"

#include <limits>

namespace nx {
namespace {

tcflag_t sizeFlag(DataBits bits) {
  switch (bits) {
    case DataBits::Five: return CS5;
    case DataBits::Six: return CS6;
    case DataBits::Seven: return CS7;
    case DataBits::Eight: break;
  }
  return CS8;
}

// The framing bits are replaced as one group, so no old parity or stop bit survives next to the
// new ones.
constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CSTOPB;

}  // namespace

SpeedChoice speedFor(long baud) {
  struct Rate {
    long baud;
    speed_t speed;
  };
  static const Rate kRates[] = {
      {50, B50},         {75, B75},         {110, B110},       {134, B134},
      {150, B150},       {200, B200},       {300, B300},       {600, B600},
      {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
      {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
      {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
      {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000},
  };
  // Zero means "keep" here, unlike termios's own B0, which asks for a hang-up.
  if (baud == 0) return {SpeedChoice::Kind::Keep, 0};
  // 9600 is found here and gives B9600; 31250 is not in the table and ends as Arbitrary.
  for (const Rate& r : kRates) {
    if (r.baud == baud) return {SpeedChoice::Kind::Table, r.speed};
  }
  // The arbitrary-rate interface carries the rate as a speed_t.
  if (baud < 0 || static_cast<unsigned long>(baud) > std::numeric_limits<speed_t>::max())
    return {SpeedChoice::Kind::Refused, 0};
  return {SpeedChoice::Kind::Arbitrary, 0};
}

termios lineTermios(const termios& current, const LineFormat& format) {
  termios t = current;
  cfmakeraw(&t);
  t.c_iflag &= ~(IXOFF | IXANY);  // RTS/CTS only: no byte of the data may act as XON/XOFF
  t.c_cflag |= CLOCAL | CREAD | HUPCL;
  if (format.flow == FlowControl::RtsCts)
    t.c_cflag |= CRTSCTS;
  else
    t.c_cflag &= ~CRTSCTS;
  // With both at 0 a read returns at once, with no bytes when none are waiting.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;

  const SpeedChoice speed = speedFor(format.baud);
  if (speed.kind == SpeedChoice::Kind::Keep) {
    // cfmakeraw() has forced eight data bits and no parity, so the device's own framing is put
    // back from `current`.
    t.c_cflag = (t.c_cflag & ~kFraming) | (current.c_cflag & kFraming);
    return t;
  }
  t.c_cflag = (t.c_cflag & ~kFraming) | sizeFlag(format.dataBits);
  // PARODD only chooses the kind of parity; PARENB is what turns it on.
  if (format.parity == Parity::Odd) t.c_cflag |= PARENB | PARODD;
  if (format.parity == Parity::Even) t.c_cflag |= PARENB;
  if (format.stopBits == StopBits::Two) t.c_cflag |= CSTOPB;
  if (speed.kind == SpeedChoice::Kind::Table) {
    cfsetispeed(&t, speed.table);
    cfsetospeed(&t, speed.table);
  }
  return t;
}

}  // namespace nx
