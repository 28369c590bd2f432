// The network line against a small scripted RFC 2217 server on loopback, in real time: the
// set-up as the server sees it, data both ways with 0xFF, carrier reports that wake a wait,
// servers that refuse or say nothing, and one that goes away.
#include "platform/serial/buffered_line.h"
#include "platform/serial/network_transport.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "fakes/loopback.h"
#include "platform/system/failure.h"
#include "platform/serial/telnet_codec.h"

namespace nx {
namespace {

using namespace telnet;
using Clock = std::chrono::steady_clock;

struct Policy {
  bool refuseComPort = false;
  bool refuseBinary = false;
  std::uint32_t baudAnswer = 0;  // 0: the rate asked for
  bool answerModemLines = true;
  std::string closeWith = {};  // said and the connection closed once COM-PORT is agreed
  bool silent = false;         // says nothing at all
};

/// One client, served in a thread of its own: answers as the policy says, records the line
/// data and the COM-PORT commands it receives, and sends what the test queues.
class ScriptedServer {
 public:
  explicit ScriptedServer(Policy policy) : policy_(std::move(policy)) {
    listener_ = listenOnLoopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  NetworkPort address(NetworkPort::Protocol protocol = NetworkPort::Protocol::Rfc2217) const {
    return {protocol, "127.0.0.1", std::to_string(port_)};
  }
  void send(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_ += bytes;
  }
  void hangUp() { hangUp_ = true; }
  std::string data() {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
  }
  std::vector<Event> commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  std::string rawReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    return raw_;
  }
  bool clientGone() const { return gone_; }

 private:
  void write(int fd, const std::string& bytes) {
    if (!bytes.empty()) (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void serve() {
    pollfd l{listener_, POLLIN, 0};
    while (!stop_ && poll(&l, 1, 10) == 0) {
    }
    if (stop_) return;
    const int fd = accept(listener_, nullptr, nullptr);
    const unsigned char binary = policy_.refuseBinary ? kSuppressGoAhead : kBinary;
    Options options({binary, kSuppressGoAhead},
                    {binary, policy_.refuseComPort ? binary : kComPort});
    Decoder decoder;
    if (!policy_.silent) write(fd, options.ask(kWill, kBinary));
    while (!stop_) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        write(fd, queued_);
        queued_.clear();
      }
      if (hangUp_) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        gone_ = true;
        break;
      }
      std::string data;
      std::vector<Event> events;
      decoder.decode(std::string_view(buffer, n), data, events);
      std::lock_guard<std::mutex> lock(mutex_);
      raw_.append(buffer, n);
      data_ += data;
      if (policy_.silent) continue;
      for (const Event& e : events) {
        if (e.kind == Event::Kind::Option) {
          write(fd, options.receive(e.verb, e.option));
          // The client's offer of COM-PORT, accepted unless the policy refuses it.
          const bool comPortOn = e.option == kComPort && e.verb == kWill && !policy_.refuseComPort;
          if (comPortOn && !policy_.closeWith.empty()) {
            // Said, then closed for sending; what the client still sends is read, so that
            // the close is a clean one (no reset that could drop what was said).
            write(fd, policy_.closeWith);
            shutdown(fd, SHUT_WR);
          }
          continue;
        }
        commands_.push_back(e);
        std::string value = e.value;
        if (e.command == static_cast<unsigned char>(ComPort::SetBaudrate) && policy_.baudAnswer)
          value = fourBytes(policy_.baudAnswer);
        const bool modemLine = e.command == static_cast<unsigned char>(ComPort::SetControl) &&
                               !value.empty() && value[0] >= kDtrOn;
        if (modemLine && !policy_.answerModemLines) continue;
        write(fd, comPortCommand(e.command + kServerReply, value));
        if (e.command == static_cast<unsigned char>(ComPort::SetModemstateMask))
          write(fd, comPortCommand(kServerReply + 7, "\xB0"));
      }
    }
    close(fd);
  }

  Policy policy_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false}, hangUp_{false}, gone_{false};
  std::mutex mutex_;
  std::string queued_, data_, raw_;
  std::vector<Event> commands_;
};

LineFormat at(long baud) {
  LineFormat f;
  f.baud = baud;
  return f;
}

// Waits (bounded) until `done` holds, giving the line's wait the time in between.
template <class Done>
bool within(double seconds, BufferedLine& line, Done done) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > until) return false;
    line.waitForInput(0.05);
    line.receivedBytes();
  }
  return true;
}



TEST(NetworkLineTest, SetsUpThePortAndCarriesDataAndCarrierBothWays) {
  ScriptedServer server({});
  BufferedLine line(std::make_unique<NetworkTransport>(server.address()));
  line.openLine(1, 0, at(9600));
  ASSERT_TRUE(within(5, line, [&] { return server.commands().size() >= 8; }));
  const std::vector<std::pair<int, std::string>> expected = {
      {1, fourBytes(9600)}, {2, "\x08"}, {3, "\x01"}, {4, "\x01"},
      {5, "\x03"},          {5, "\x08"}, {5, "\x0B"}, {11, "\x80"}};
  const std::vector<Event> got = server.commands();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].command, expected[i].first);
    EXPECT_EQ(got[i].value, expected[i].second);
  }
  EXPECT_FALSE(line.carrierLost());

  // 0xFF goes out doubled and comes in undoubled; a command split across reads vanishes.
  line.writeString("A\xFF" "B");
  ASSERT_TRUE(within(5, line, [&] { return server.data() == "A\xFF" "B"; }));
  EXPECT_NE(server.rawReceived().find("A\xFF\xFF" "B"), std::string::npos);
  server.send("x\xFF\xFF" "y\xFF\xFA");
  ASSERT_TRUE(within(5, line, [&] { return line.receivedBytes() == "x\xFF" "y"; }));
  line.takeReceived(3);  // new bytes are read once these are taken
  server.send(std::string("\x2C\x6B\xB0\xFF\xF0", 5) + "z");
  ASSERT_TRUE(within(5, line, [&] { return line.receivedBytes() == "z"; }));
  line.takeReceived(1);

  // Carrier detect reported low wakes a long wait at once.
  const auto before = Clock::now();
  server.send(comPortCommand(kServerReply + 7, "\x30"));
  line.waitForInput(10);
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
  EXPECT_TRUE(line.carrierLost());

  line.setDtr(false);
  line.closeLine();
  EXPECT_TRUE(within(5, line, [&] { return server.clientGone(); }));
  const std::vector<Event> last = server.commands();
  ASSERT_GE(last.size(), 10u);
  EXPECT_EQ(last[last.size() - 2].value, "\x09");  // DTR off from setDtr
  EXPECT_EQ(last.back().value, "\x09");            // and again on close
}

TEST(NetworkLineTest, ASetUpTheServerRefusesEndsWithAClearReason) {
  struct Case {
    const char* what;
    Policy policy;
    std::string reason;  // after "host 127.0.0.1 port P "
  };
  const Case cases[] = {
      {"no COM-PORT option", {.refuseComPort = true},
       "does not take the COM-PORT option (RFC 2217): for a raw TCP port write tcp://127.0.0.1:"},
      {"no binary mode", {.refuseBinary = true},
       "refused binary mode (Telnet BINARY): the line's bytes would not pass unchanged"},
      {"another speed", {.baudAnswer = 2400}, "cannot run at 9600 baud (the server set 2400)"},
      {"the port in use", {.closeWith = "Port already in use\r\n"},
       "closed the connection during set-up: the server keeps one client per port, and "
       "another may be using it (the server said \"Port already in use\")"},
      // A server that fails on the port (pyserial's on a pty) says nothing of another client.
      {"closed without a word", {.closeWith = "\r\n"}, "closed the connection during set-up"},
      {"a server that says nothing: silent, not raw", {.silent = true},
       "accepted the connection and then said nothing for 2 seconds: no Telnet negotiation, no "
       "COM-PORT answer (RFC 2217)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(c.policy);
    auto transport = std::make_unique<NetworkTransport>(server.address());
    transport->setLimits({2, 1, 0.2});
    BufferedLine line(std::move(transport));
    try {
      line.openLine(1, 0, at(9600));
      ADD_FAILURE() << "opened";
    } catch (const PlatformError& e) {
      std::string reason = c.reason;
      if (reason.ends_with(":")) reason += server.address().port;
      EXPECT_EQ(std::string(e.what()), "host 127.0.0.1 port " + server.address().port + " " + reason);
    }
  }
}

// A server that turns binary mode off once the line is open may change the call's bytes from
// then on: the line refuses to go on, whichever side's BINARY it drops.
TEST(NetworkLineTest, BinaryModeTurnedOffAfterTheOpenEndsTheLine) {
  for (const unsigned char verb : {kWont, kDont}) {
    SCOPED_TRACE(verb == kWont ? "WONT BINARY" : "DONT BINARY");
    ScriptedServer server({});
    BufferedLine line(std::make_unique<NetworkTransport>(server.address()));
    line.openLine(1, 0, at(9600));
    server.send("ok");
    ASSERT_TRUE(within(5, line, [&] { return line.receivedBytes() == "ok"; }));
    line.takeReceived(2);
    server.send(optionCommand(verb, kBinary) + "CONNECT");
    try {
      within(5, line, [&] { return false; });
      ADD_FAILURE() << "went on";
    } catch (const PlatformError& e) {
      EXPECT_EQ(std::string(e.what()), "host 127.0.0.1 port " + server.address().port +
                                           " turned binary mode (Telnet BINARY) off during the "
                                           "call: the line's bytes would no longer pass unchanged");
    }
  }
}

// ser2net on a pty answers neither DTR nor RTS and reports carrier detect low: a port without
// modem lines, whose carrier is present until the connection closes.
TEST(NetworkLineTest, AServerWithoutModemLinesHasCarrierUntilTheConnectionCloses) {
  ScriptedServer server({.answerModemLines = false});
  BufferedLine line(std::make_unique<NetworkTransport>(server.address()));
  line.openLine(1, 0, at(115200));
  server.send(comPortCommand(kServerReply + 7, std::string(1, '\0')));
  server.send("ok");
  ASSERT_TRUE(within(5, line, [&] { return line.receivedBytes() == "ok"; }));
  EXPECT_FALSE(line.carrierLost());
  line.takeReceived(2);
  EXPECT_EQ(line.farEnd(), FarEnd::Present);
  server.hangUp();
  ASSERT_TRUE(within(5, line, [&] { return line.carrierLost(); }));
  EXPECT_EQ(line.farEnd(), FarEnd::Closed);
  line.writeString("dropped");  // goes nowhere, as to a modem without carrier
}

// A tcp:// port whose server opens with Telnet negotiation would pass it into the dialogue
// and double every 0xFF of a report: refused, with the name that works.
TEST(NetworkLineTest, ATelnetServerOnARawPortIsRefused) {
  ScriptedServer server({});
  BufferedLine line(std::make_unique<NetworkTransport>(server.address(NetworkPort::Protocol::Raw)));
  const std::string where = "127.0.0.1:" + server.address().port;
  try {
    line.openLine(1, 0, at(9600));
    ADD_FAILURE() << "opened";
  } catch (const PlatformError& e) {
    EXPECT_EQ(std::string(e.what()),
              "the server at " + where + " speaks Telnet: write rfc2217://" + where);
  }
}

}  // namespace
}  // namespace nx
