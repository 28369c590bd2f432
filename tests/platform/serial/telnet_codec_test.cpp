// The Telnet codec of network ports: the line's bytes and the protocol taken apart wherever
// the reads cut the stream, 0xFF doubled on the way out, option answers that never loop.
#include "platform/serial/telnet_codec.h"

#include <gtest/gtest.h>

namespace nx::telnet {
namespace {

// An option no side of the line takes.
constexpr unsigned char kEcho = 1;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

Event option(unsigned char verb, unsigned char opt) { return {Event::Kind::Option, verb, opt, 0, {}}; }
Event comPort(unsigned char command, std::string value) {
  return {Event::Kind::ComPort, 0, 0, command, std::move(value)};
}

TEST(TelnetCodecTest, DecodesEveryStreamAtEverySplitPoint) {
  struct Case {
    const char* what;
    std::string stream;
    std::string data;
    std::vector<Event> events;
  };
  const Case cases[] = {
      {"plain data", "OK\r\n", "OK\r\n", {}},
      {"a doubled 0xFF is one data byte", bytes({'a', 255, 255, 'b'}), bytes({'a', 255, 'b'}), {}},
      {"an option verb inside the data", bytes({'x', 255, kWill, kBinary, 'y'}), "xy",
       {option(kWill, kBinary)}},
      {"a modem-state report between data bytes",
       bytes({'A', 255, kSb, kComPort, 107, 0x80, 255, kSe, 'B'}), "AB", {comPort(107, "\x80")}},
      {"a baud answer holding a doubled 0xFF",
       bytes({255, kSb, kComPort, 101, 0, 0, 255, 255, 255, kSe}), "",
       {comPort(101, bytes({0, 0, 255}))}},
      {"NOP and GA vanish", bytes({'a', 255, 241, 'b', 255, 249}), "ab", {}},
      {"another option's subnegotiation is dropped",
       bytes({255, kSb, 24, 1, 255, kSe, 'z'}), "z", {}},
      {"two reports and data", bytes({255, kSb, kComPort, 107, 0, 255, kSe, 255, kDo, kComPort,
                                      'q', 255, kSb, kComPort, 107, 0x80, 255, kSe}),
       "q", {comPort(107, std::string(1, '\0')), option(kDo, kComPort), comPort(107, "\x80")}},
  };
  for (const Case& c : cases) {
    // Whole, then cut once at every position, then one byte per read.
    for (std::size_t cut = 0; cut <= c.stream.size() + 1; ++cut) {
      SCOPED_TRACE(std::string(c.what) + ", cut at " + std::to_string(cut));
      Decoder decoder;
      std::string data;
      std::vector<Event> events;
      if (cut <= c.stream.size()) {
        decoder.decode(std::string_view(c.stream).substr(0, cut), data, events);
        decoder.decode(std::string_view(c.stream).substr(cut), data, events);
      } else {
        for (char b : c.stream) decoder.decode(std::string_view(&b, 1), data, events);
      }
      EXPECT_EQ(data, c.data);
      EXPECT_EQ(events, c.events);
    }
  }
}

TEST(TelnetCodecTest, EncodesDataAndCommands) {
  EXPECT_EQ(escapeData(bytes({1, 255, 2, 255, 255})), bytes({1, 255, 255, 2, 255, 255, 255, 255}));
  EXPECT_EQ(escapeData("plain"), "plain");
  EXPECT_EQ(comPortCommand(ComPort::SetBaudrate, fourBytes(9600)),
            bytes({255, kSb, kComPort, 1, 0, 0, 0x25, 0x80, 255, kSe}));
  // A value byte 0xFF is doubled inside the subnegotiation too.
  EXPECT_EQ(comPortCommand(ComPort::SetBaudrate, fourBytes(0xFF)),
            bytes({255, kSb, kComPort, 1, 0, 0, 0, 255, 255, 255, kSe}));
  EXPECT_EQ(fromFourBytes(fourBytes(115200)), 115200u);
  EXPECT_EQ(fromFourBytes("ab"), 0u);
}

TEST(TelnetCodecTest, OptionAnswersAgreeOnceAndNeverLoop) {
  Options client({kBinary, kSuppressGoAhead, kComPort}, {kBinary, kSuppressGoAhead});
  // Our own requests, then the server's answers to them: no reply to an answer.
  EXPECT_EQ(client.ask(kWill, kComPort), optionCommand(kWill, kComPort));
  EXPECT_EQ(client.ask(kWill, kComPort), "");  // asked already
  EXPECT_EQ(client.receive(kDo, kComPort), "");
  EXPECT_TRUE(client.mineOn(kComPort));
  EXPECT_EQ(client.receive(kDo, kComPort), "");  // agreed already
  // The server's offers: accepted or refused once.
  EXPECT_EQ(client.receive(kWill, kBinary), optionCommand(kDo, kBinary));
  EXPECT_EQ(client.receive(kWill, kBinary), "");
  EXPECT_EQ(client.ask(kDo, kBinary), "");  // on: nothing to ask
  EXPECT_EQ(client.receive(kWill, kEcho), optionCommand(kDont, kEcho));
  EXPECT_EQ(client.receive(kDo, kEcho), optionCommand(kWont, kEcho));
  EXPECT_EQ(client.receive(kDont, kEcho), "");  // never on: nothing to answer
  // Switched off by the server: acknowledged once.
  EXPECT_EQ(client.receive(kWont, kBinary), optionCommand(kDont, kBinary));
  EXPECT_EQ(client.ask(kDo, kBinary), optionCommand(kDo, kBinary));  // off: asked anew
  // A request the server refuses.
  Options refused({kComPort}, {});
  refused.ask(kWill, kComPort);
  EXPECT_EQ(refused.receive(kDont, kComPort), "");
  EXPECT_TRUE(refused.mineRefused(kComPort));
  EXPECT_FALSE(refused.mineOn(kComPort));
}

}  // namespace
}  // namespace nx::telnet
