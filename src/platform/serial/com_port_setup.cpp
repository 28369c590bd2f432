/*
 * Builds the list of COM-PORT commands that set up a remote serial port, and judges the server's
 * answers to them. setUpRequests fixes the order of the commands, and judgeSetUp relies on that
 * order to tell how far the server has got. Nothing here sends, receives or keeps state: the
 * caller passes in the requests, the answers so far and which time limits have run out. If the
 * connection closes instead, closedDuringSetUpReason turns the bytes received into a message.
 */
#include "platform/serial/com_port_setup.h"

namespace nx {
namespace {

using namespace telnet;

// How much of what the server says during a failed set-up goes into the message.
constexpr std::size_t kServerWordsShown = 80;

unsigned char reply(ComPort command) {
  return static_cast<unsigned char>(kServerReply + static_cast<unsigned char>(command));
}

// Gives the first answer to the command, or null. For the speed that matters: the closing speed
// request is answered under the same command byte, and its answer comes second. The pointer is
// into `answers` and lasts only as long as that vector is unchanged.
const std::string* answerTo(const std::vector<SetUpAnswer>& answers, ComPort command) {
  for (const auto& [cmd, value] : answers)
    if (cmd == reply(command)) return &value;
  return nullptr;
}

// Looks through every answer, not just the first, because flow control, DTR and RTS are all
// answered under SetControl and differ only in the value.
bool answeredWith(const std::vector<SetUpAnswer>& answers, ComPort command, const std::string& value) {
  for (const auto& [cmd, got] : answers)
    if (cmd == reply(command) && got == value) return true;
  return false;
}

std::string one(unsigned char value) { return std::string(1, static_cast<char>(value)); }

// What the server sent, shown as printable ASCII on one line.
std::string shownWords(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (out.size() >= kServerWordsShown) break;
    // Bytes above 126 are dropped too, whether char is signed or not. A run of unprintable bytes
    // becomes one space, and none at the start: "\r\nBusy\r\n" gives "Busy".
    if (c >= 32 && c < 127) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool saysInUse(const std::string& words) {
  std::string lower = words;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("in use") != std::string::npos;
}


}  // namespace

std::vector<SetUpRequest> setUpRequests(const LineFormat& format) {
  std::vector<SetUpRequest> asked;
  if (format.baud > 0) {
    const auto baud = static_cast<std::uint32_t>(format.baud);
    asked.push_back({ComPort::SetBaudrate, fourBytes(baud), std::to_string(baud), true});
    const auto bits = static_cast<unsigned char>(format.dataBits);
    asked.push_back({ComPort::SetDatasize, one(bits), std::to_string(bits), true});
    // RFC 2217 numbers parity 1 for none, 2 for odd and 3 for even; 0 would ask for the current
    // setting instead of making one.
    const unsigned char parity = format.parity == Parity::Odd ? 2 : format.parity == Parity::Even ? 3 : 1;
    asked.push_back({ComPort::SetParity, one(parity),
                     format.parity == Parity::None  ? "none"
                     : format.parity == Parity::Odd ? "odd"
                                                    : "even",
                     true});
    const unsigned char stop = format.stopBits == StopBits::Two ? 2 : 1;
    asked.push_back({ComPort::SetStopsize, one(stop), std::to_string(stop), true});
    const bool rtsCts = format.flow == FlowControl::RtsCts;
    // Not marked as framing, so a server that never answers it does not hold up the open;
    // judgeSetUp still fails on an answer naming another mode.
    asked.push_back({ComPort::SetControl, one(rtsCts ? kHardwareFlowControl : kNoFlowControl),
                     rtsCts ? "RTS/CTS flow control" : "no flow control", false});
  }
  asked.push_back({ComPort::SetControl, one(kDtrOn), "DTR on", false});
  asked.push_back({ComPort::SetControl, one(kRtsOn), "RTS on", false});
  asked.push_back({ComPort::SetModemstateMask, one(kModemStateDcd), "DCD", false});
  // Last, the speed asked for (value 0): a server answers in order, so its answer to this
  // shows that it has passed DTR and RTS, answered or not (ser2net answers the speed, never
  // the modem lines), and the open need not wait for answers that will not come.
  asked.push_back({ComPort::SetBaudrate, fourBytes(0), "asked", false});
  return asked;
}

// Keeps nothing between calls, so it can be asked again whenever an answer arrives or a time limit
// passes. Refusals are looked for before completion, so a refused setting fails even when the
// modem lines are already answered.
SetUpVerdict judgeSetUp(const std::vector<SetUpRequest>& asked,
                        const std::vector<SetUpAnswer>& answers, bool modemLinesTimeUp,
                        bool framingTimeUp) {
  SetUpVerdict verdict;
  auto fail = [&](std::string why) {
    verdict.state = SetUpVerdict::State::Failed;
    verdict.why = std::move(why);
    return verdict;
  };
  bool framingDone = true;
  const SetUpRequest* missing = nullptr;
  for (const SetUpRequest& a : asked) {
    if (!a.framing) continue;
    const std::string* got = answerTo(answers, a.command);
    if (!got) {
      framingDone = false;
      // The first unanswered request is kept for the timeout message, while the loop goes on so
      // that a later refusal is reported at once.
      if (!missing) missing = &a;
      continue;
    }
    if (*got == a.value) continue;
    if (a.command == ComPort::SetBaudrate)
      return fail("cannot run at " + a.shown + " baud (the server set " +
                  std::to_string(fromFourBytes(*got)) + ")");
    return fail("refused " + comPortName(static_cast<unsigned char>(a.command)) + " " + a.shown);
  }
  // A flow-control answer that names another mode than the one asked for: bytes could be
  // lost on the way.
  for (const SetUpRequest& a : asked) {
    const auto v = static_cast<unsigned char>(a.value[0]);
    // DTR and RTS share this command, but their values lie above the flow-control range and are
    // passed over here.
    if (a.command != ComPort::SetControl || v > kHardwareFlowControl) continue;
    for (const auto& [cmd, got] : answers) {
      // An empty answer counts as 0, so reading its first byte is avoided.
      const auto g = got.empty() ? 0 : static_cast<unsigned char>(got[0]);
      if (cmd == reply(ComPort::SetControl) && g >= kNoFlowControl && g <= kHardwareFlowControl &&
          got != a.value)
        return fail("refused " + a.shown);
    }
  }
  const bool dtr = answeredWith(answers, ComPort::SetControl, one(kDtrOn));
  const bool rts = answeredWith(answers, ComPort::SetControl, one(kRtsOn));
  std::size_t speedsAsked = 0, speedsAnswered = 0;
  for (const SetUpRequest& a : asked) speedsAsked += a.command == ComPort::SetBaudrate;
  for (const auto& answer : answers) speedsAnswered += answer.first == reply(ComPort::SetBaudrate);
  // With a rate of 9600 two speed requests go out, so one answer proves only the first was reached
  // and two are needed; with a rate of 0 the closing request is the only one. The check for more
  // than zero keeps an empty list from passing as 0 >= 0.
  const bool pastModemLines = speedsAsked > 0 && speedsAnswered >= speedsAsked;
  if (framingDone && ((dtr && rts) || pastModemLines || modemLinesTimeUp)) {
    verdict.state = SetUpVerdict::State::Done;
    verdict.modemLines = dtr;
    return verdict;
  }
  // With all framing answered, `missing` is null and running out of framing time is no failure:
  // the verdict stays Waiting for the modem lines.
  if (framingTimeUp && missing)
    return fail("did not answer " + comPortName(static_cast<unsigned char>(missing->command)) +
                " within " + std::to_string(static_cast<int>(kFramingAnswerSeconds)) + " seconds");
  return verdict;
}

std::string closedDuringSetUpReason(const std::string& portName, const std::string& received) {
  const std::string said = shownWords(received);
  std::string why = portName + " closed the connection during set-up";
  // Only a server that says so is known to be serving another client.
  if (saysInUse(said))
    why += ": the server keeps one client per port, and another may be using it";
  if (!said.empty()) why += " (the server said \"" + said + "\")";
  return why;
}

}  // namespace nx
