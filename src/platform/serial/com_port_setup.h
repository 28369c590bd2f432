#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/line_format.h"
#include "platform/serial/telnet_codec.h"

namespace nx {

/// How long an RFC 2217 open waits for the server's answers to speed and framing, and to the
/// modem-line commands (a server on a port without modem lines never answers those).
inline constexpr double kFramingAnswerSeconds = 5;
inline constexpr double kModemLineAnswerSeconds = 1;

/// One COM-PORT command of an open: what is sent, how the trace and messages name its value,
/// and whether the server's answer must repeat it (speed and framing).
struct SetUpRequest {
  telnet::ComPort command;
  std::string value;
  std::string shown;
  bool framing = false;
};

/// The commands that set a port up in `format`: speed, data bits, parity and stop bits (none
/// for a rate of 0, which keeps them), flow control, DTR and RTS on, carrier detect watched,
/// and last the speed asked for, whose answer shows the server past the others.
std::vector<SetUpRequest> setUpRequests(const LineFormat& format);

/// A server's answer: the command byte it answers with (the request's plus kServerReply)
/// and the value.
using SetUpAnswer = std::pair<unsigned char, std::string>;

struct SetUpVerdict {
  enum class State { Waiting, Done, Failed };
  State state = State::Waiting;
  bool modemLines = false;  // Done: the server answered DTR (and so has modem lines)
  std::string why;          // Failed: the reason, to follow the port's name
};

/// Judges the answers so far. Done once every framing answer has come and says what was
/// asked, and DTR and RTS are answered, or the last speed request is (the server, answering
/// in order, has passed them), or `modemLinesTimeUp`; Failed at the first framing
/// answer that differs (a refused speed), at a refused flow control, or when
/// `framingTimeUp` finds a framing answer missing.
SetUpVerdict judgeSetUp(const std::vector<SetUpRequest>& asked,
                        const std::vector<SetUpAnswer>& answers, bool modemLinesTimeUp,
                        bool framingTimeUp);

/// Why an open failed whose server closed the connection during the set-up, `received` being
/// the line's bytes it sent before: "host H port P closed the connection during set-up", and
/// what it said, shown as printable text; that another client may be using the port only when
/// the server says the port is in use.
std::string closedDuringSetUpReason(const std::string& portName, const std::string& received);

}  // namespace nx
