// The set-up of an RFC 2217 port: the commands for a line format, and the verdict on the
// server's answers as they come (a refused speed, a port without modem lines, silence).
#include "platform/serial/com_port_setup.h"

#include <gtest/gtest.h>

namespace nx {
namespace {

using namespace telnet;

// Builds an answer as the server sends it: the command's own code raised by kServerReply, so
// SET-BAUDRATE, code 1, comes back as 101. The value holds raw bytes, not digits.
SetUpAnswer answer(ComPort command, std::string value) {
  return {static_cast<unsigned char>(kServerReply + static_cast<unsigned char>(command)), value};
}

TEST(ComPortSetUpTest, AsksForTheFormatThenTheModemLines) {
  LineFormat format;
  format.baud = 9600;
  std::vector<std::string> got;
  // Three requests share the name SET-CONTROL, so the shown text is joined on to tell them apart
  // and to pin their order.
  for (const SetUpRequest& r : setUpRequests(format))
    got.push_back(comPortName(static_cast<unsigned char>(r.command)) + " " + r.shown);
  EXPECT_EQ(got, (std::vector<std::string>{"SET-BAUDRATE 9600", "SET-DATASIZE 8", "SET-PARITY none",
                                           "SET-STOPSIZE 1", "SET-CONTROL RTS/CTS flow control",
                                           "SET-CONTROL DTR on", "SET-CONTROL RTS on",
                                           "SET-MODEMSTATE-MASK DCD", "SET-BAUDRATE asked"}));
  // A rate of 0 keeps the port's speed and framing.
  EXPECT_EQ(setUpRequests(LineFormat{}).size(), 4u);
}

TEST(ComPortSetUpTest, JudgesTheAnswersAsTheyCome) {
  LineFormat format;
  format.baud = 9600;
  const std::vector<SetUpRequest> asked = setUpRequests(format);
  // One accepting answer for each of the first five requests, flow control included. The speed
  // goes through fourBytes because 9600 is 00 00 25 80 on the wire, and a plain literal would end
  // at its first zero byte.
  const std::vector<SetUpAnswer> framing = {
      answer(ComPort::SetBaudrate, fourBytes(9600)), answer(ComPort::SetDatasize, "\x08"),
      answer(ComPort::SetParity, "\x01"), answer(ComPort::SetStopsize, "\x01"),
      answer(ComPort::SetControl, "\x03")};
  // Works on a copy, so a row's extra answers never leak into the next row.
  auto with = [&](std::vector<SetUpAnswer> more) {
    std::vector<SetUpAnswer> all = framing;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  using S = SetUpVerdict::State;
  struct Case {
    const char* what;
    std::vector<SetUpAnswer> answers;
    // The two time limits arrive as flags, so no row really waits. The first ends only the wait
    // for modem lines, which may stay unanswered; the second turns a missing framing answer into a
    // failure.
    bool modemTimeUp, framingTimeUp;
    S state;
    // True in the finished rows where DTR was answered, even without RTS. While the verdict is
    // still Waiting it stays false, as the last row shows.
    bool modemLines;
    std::string why;
  };
  // The speed is asked twice, so one SET-BAUDRATE answer settles only the setting. A second one
  // shows that the server has passed the DTR and RTS requests, and the verdict is Done with no
  // time limit reached. A contrary answer, such as 2400 for 9600, fails at once though other
  // answers are still due.
  const Case cases[] = {
      {"nothing yet", {}, false, false, S::Waiting, false, ""},
      {"framing, modem lines not yet", framing, false, false, S::Waiting, false, ""},
      {"every answer", with({answer(ComPort::SetControl, "\x08"), answer(ComPort::SetControl, "\x0B")}),
       false, false, S::Done, true, ""},
      {"no modem-line answer within its second (ser2net on a pty)", framing, true, false, S::Done,
       false, ""},
      {"DTR answered alone", with({answer(ComPort::SetControl, "\x08")}), true, false, S::Done, true, ""},
      {"the speed asked last answered, DTR and RTS passed unanswered (ser2net): no wait",
       with({answer(ComPort::SetBaudrate, fourBytes(9600))}), false, false, S::Done, false, ""},
      {"DTR answered before the speed asked last, RTS not",
       with({answer(ComPort::SetControl, "\x08"), answer(ComPort::SetBaudrate, fourBytes(9600))}),
       false, false, S::Done, true, ""},
      {"another speed", {answer(ComPort::SetBaudrate, fourBytes(2400))}, false, false, S::Failed,
       false, "cannot run at 9600 baud (the server set 2400)"},
      {"other parity", {answer(ComPort::SetParity, "\x03")}, false, false, S::Failed, false,
       "refused SET-PARITY none"},
      {"flow control refused", {answer(ComPort::SetControl, "\x01")}, false, false, S::Failed,
       false, "refused RTS/CTS flow control"},
      {"the speed never answered", {answer(ComPort::SetDatasize, "\x08")}, true, true, S::Failed,
       false, "did not answer SET-BAUDRATE within 5 seconds"},
      {"modem lines answered, framing still missing",
       {answer(ComPort::SetControl, "\x08"), answer(ComPort::SetControl, "\x0B")}, true, false,
       S::Waiting, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The judge is handed the whole list of answers so far, not just the newest, so a row can
    // describe any moment of the exchange by itself.
    const SetUpVerdict v = judgeSetUp(asked, c.answers, c.modemTimeUp, c.framingTimeUp);
    EXPECT_EQ(v.state, c.state);
    EXPECT_EQ(v.modemLines, c.modemLines);
    EXPECT_EQ(v.why, c.why);
  }
}

}  // namespace
}  // namespace nx
