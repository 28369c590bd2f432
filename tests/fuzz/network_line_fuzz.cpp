// Fuzzes the one buffered line over a network port with what a hostile or broken server may
// send: its answers to the set-up (Telnet negotiation, COM-PORT answers), then the line's
// data with doubled 0xFF, commands and modem-state reports among it, handed over in pieces.
// The server's end is a socket pair: the real transport and the real line read it as a
// connection. Whatever comes, the open either succeeds or fails with a reason; once open,
// no received view is larger than one read, the bytes taken equal the server's data with its
// protocol taken out (what the codec alone makes of it), what the line sends arrives whole
// (0xFF doubled), and the server's end of the connection is seen as a closed far end.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/serial/buffered_line.h"
#include "platform/serial/network_transport.h"
#include "platform/serial/telnet_codec.h"
#include "platform/system/failure.h"

namespace nx::fuzz {
namespace {

// The most a received view may show: one read of the transport.
constexpr std::size_t kLargestView = 64 * 1024;
// The set-up answers are written before the open and read in one go: at most this much.
constexpr std::size_t kLongestSetUp = 4096;

// What the server's end holds from the line so far, read without waiting.
void drain(int fd, std::string& into) {
  char buffer[4096];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
    into.append(buffer, static_cast<std::size_t>(n));
}

void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Takes everything the line shows, in views of at most `most` bytes (0: all of each view).
void takeAll(nx::BufferedLine& line, std::size_t most, std::string& got) {
  for (;;) {
    std::string_view view = line.receivedBytes();
    if (view.size() > kLargestView) finding("a received view larger than one read");
    if (view.empty()) return;
    if (most > 0 && view.size() > most) view = view.substr(0, most);
    got.append(view);
    line.takeReceived(view.size());
  }
}

}  // namespace
}  // namespace nx::fuzz

// Input: a byte of flags (bit 0: raw TCP instead of RFC 2217; bits 1-7: the piece size of the
// data, in 16-byte steps, 0 for all at once), a byte for the most bytes taken from a view at
// once (0: all), then the server's set-up answers up to "\n~~\n", then its data stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nx::fuzz;
  using namespace nx::telnet;
  ByteTaker input{data, size};
  const std::uint8_t flags = input.byte();
  const std::size_t most = input.byte();
  std::string setUp = input.upTo("\n~~\n");
  if (setUp.size() > kLongestSetUp) setUp.resize(kLongestSetUp);
  const std::string stream = input.rest();
  const bool raw = flags & 1;
  const std::size_t piece = static_cast<std::size_t>(flags >> 1) * 16;

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  const int server = pair[1];
  const nx::NetworkPort address{raw ? nx::NetworkPort::Protocol::Raw : nx::NetworkPort::Protocol::Rfc2217,
                                "192.0.2.1", "2001"};
  auto transport = std::make_unique<nx::NetworkTransport>(address, pair[0]);
  transport->setLimits({0.002, 0.002, 0.002});
  nx::BufferedLine line(std::move(transport));
  sendAll(server, setUp);
  std::string fromLine;
  try {
      line.openLine(1, 0, nx::LineFormat{9600});
    } catch (const nx::PlatformError& e) {
      if (std::string(e.what()).empty()) finding("an open refused without a reason");
      close(server);
      return 0;
    }
    line.flushReceive();
    drain(server, fromLine);
    const std::size_t sentBefore = fromLine.size();

    // What the line must hand over: the stream with its protocol taken out, by the codec alone.
    // A server that turns binary mode off during the call ends it (a PlatformError from the
    // line), where its bytes could no longer be trusted.
    std::string expected;
    bool binaryTurnedOff = false;
    if (raw) {
      expected = stream;
    } else {
      Decoder reference;
      std::string ignored;
      std::vector<Event> events;
      reference.decode(setUp, ignored, events);
      events.clear();
      reference.decode(stream, expected, events);
    for (const Event& e : events)
      if (e.kind == Event::Kind::Option && e.option == kBinary && (e.verb == kWont || e.verb == kDont))
        binaryTurnedOff = true;
    }

    try {
    std::string got;
    for (std::size_t from = 0; from < stream.size();) {
      const std::size_t n = piece == 0 ? stream.size() - from : std::min(piece, stream.size() - from);
      sendAll(server, std::string_view(stream).substr(from, n));
      from += n;
      line.waitForInput(0);
      line.carrierLost();
      takeAll(line, most, got);
      drain(server, fromLine);
    }
    // Everything sent has arrived: what the socket still holds comes with the next looks.
    while (got.size() < expected.size()) {
      const std::size_t before = got.size();
      line.waitForInput(0.01);
      takeAll(line, most, got);
      if (got.size() == before && line.receivedBytes().empty()) break;
    }
    expectEqual("the line's bytes", got, expected);

    const std::string written("A\xFF" "B\r\n", 5);
    line.writeString(written);
    drain(server, fromLine);
    std::string arrived = fromLine.substr(sentBefore);
    if (!raw) {
      Decoder serverSide;
      std::string lineData;
      std::vector<Event> events;
      serverSide.decode(fromLine, lineData, events);
      arrived = lineData;
    }
    if (arrived.find(written) == std::string::npos) finding("what the line wrote did not arrive whole", arrived);

    shutdown(server, SHUT_WR);
    for (int i = 0; i < 100 && line.farEnd() != nx::FarEnd::Closed; ++i) {
      line.waitForInput(0.01);
      takeAll(line, 0, got);
    }
    if (line.farEnd() != nx::FarEnd::Closed) finding("the server's end was not seen as a closed connection");
    if (!line.carrierLost()) finding("a closed connection with the carrier present");
  } catch (const nx::PlatformError& e) {
    if (!binaryTurnedOff) finding(std::string("the line failed: ") + e.what());
  }
  line.closeLine();
  close(server);
  return 0;
}
