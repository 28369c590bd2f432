/*
 * Checks how a line format becomes terminal settings, on plain values and without opening a
 * device. speedFor sorts a baud rate into a kind and, for table rates, a termios constant;
 * lineTermios takes the settings a device had and returns them changed for the format. The
 * lineTermios tests start from cookedDevice, whose flags largely oppose a raw line, so a flag that
 * is left alone shows up as a failure.
 */
#include "platform/serial/line_termios.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nx {
namespace {

using Kind = SpeedChoice::Kind;

// The last row is 4294967296, one more than 32 unsigned bits can hold, so it is refused although
// it is positive.
TEST(SpeedFor, RatesMapToTheTableOrTheArbitraryRateInterface) {
  struct Case {
    long baud;
    SpeedChoice want;
  };
  const Case cases[] = {
      {0, {Kind::Keep, 0}},                    // the device's own speed
      {300, {Kind::Table, B300}},
      {2400, {Kind::Table, B2400}},
      {9600, {Kind::Table, B9600}},
      {19200, {Kind::Table, B19200}},
      {38400, {Kind::Table, B38400}},
      {57600, {Kind::Table, B57600}},
      {115200, {Kind::Table, B115200}},
      {921600, {Kind::Table, B921600}},
      {14400, {Kind::Arbitrary, 0}},           // exact PC UART divisors the table lacks
      {28800, {Kind::Arbitrary, 0}},
      {12345, {Kind::Arbitrary, 0}},
      {-9600, {Kind::Refused, 0}},
      {0x100000000L, {Kind::Refused, 0}},      // beyond what the kernel can be told
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(speedFor(c.baud), c.want);
  }
}

/// What the device had before the open: a cooked terminal at 1200 bit/s, 7E2, with XON/XOFF,
/// without HUPCL, waiting reads.
termios cookedDevice() {
  // Starts from all zeros, so CLOCAL, HUPCL and CRTSCTS are clear, and a later check that finds
  // one set proves that lineTermios set it.
  termios t{};
  t.c_iflag = ICRNL | IXON | IXOFF | IXANY | ISTRIP;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  t.c_cflag = CS7 | PARENB | CSTOPB | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 5;
  cfsetispeed(&t, B1200);
  cfsetospeed(&t, B1200);
  return t;
}

TEST(LineTermios, BuildsTheLineFromTheFormat) {
  const LineFormat modem{9600, DataBits::Eight, Parity::None, StopBits::One,
                         FlowControl::RtsCts};
  struct Case {
    const char* what;
    LineFormat format;
    // A bit not named here must come out clear: the odd parity row demands CSTOPB off, although
    // cookedDevice has it on.
    tcflag_t framing;  // CSIZE, PARENB, PARODD, CSTOPB as set
    bool rtsCts;
    speed_t speed;
  };
  const Case cases[] = {
      {"the modem's format: raw 8N1 with RTS/CTS", modem, CS8, true, B9600},
      {"no flow control", {9600, DataBits::Eight, Parity::None, StopBits::One,
                           FlowControl::None}, CS8, false, B9600},
      {"odd parity", {2400, DataBits::Seven, Parity::Odd, StopBits::One,
                      FlowControl::RtsCts}, CS7 | PARENB | PARODD, true, B2400},
      {"even parity, two stop bits", {2400, DataBits::Seven, Parity::Even, StopBits::Two,
                                      FlowControl::RtsCts}, CS7 | PARENB | CSTOPB, true, B2400},
      {"five data bits", {300, DataBits::Five, Parity::None, StopBits::One,
                          FlowControl::RtsCts}, CS5, true, B300},
      {"rate 0 keeps the device's speed and framing", {0, DataBits::Eight, Parity::None,
                                                       StopBits::One, FlowControl::RtsCts},
       CS7 | PARENB | CSTOPB, true, B1200},
      {"a rate outside the table is set apart: speed kept here, framing set",
       {14400, DataBits::Eight, Parity::None, StopBits::One, FlowControl::RtsCts}, CS8, true,
       B1200},
  };
  // CSIZE is a field of several bits, so the whole field is compared; testing for CS7 alone would
  // also accept CS8, which contains its bits on Linux.
  const tcflag_t kFraming = CSIZE | PARENB | PARODD | CSTOPB;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const termios t = lineTermios(cookedDevice(), c.format);
    // Raw: no input or output translation, no echo, no signals, no XON/XOFF in either way.
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // Reads never wait; the receiver is on; the kernel ignores DCD; closing hangs up.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_TRUE(t.c_cflag & HUPCL);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtsCts);
    EXPECT_EQ(t.c_cflag & kFraming, c.framing);
    // termios keeps output and input speed separately, so both are checked.
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
  }
}

TEST(LineTermios, FlowControlOffClearsAnRtsCtsTheDeviceHad) {
  termios before = cookedDevice();
  // cookedDevice has no CRTSCTS, so the table's row without flow control would pass even if
  // lineTermios never cleared the flag; setting it first makes the clearing visible.
  before.c_cflag |= CRTSCTS;
  const termios t = lineTermios(before, {9600, DataBits::Eight, Parity::None, StopBits::One,
                                         FlowControl::None});
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
}

}  // namespace
}  // namespace nx
