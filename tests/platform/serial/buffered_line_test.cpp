// The one buffered line over each of its transports, in real time: a termios device (a pty
// whose master plays the far end) and a network port (raw TCP on loopback, an accepted socket
// playing the far end). The rules of the line hold alike over both.
#include "platform/serial/buffered_line.h"

#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "fakes/loopback.h"
#include "platform/serial/network_transport.h"

namespace nx {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 7;

enum class Over { Device, Network };

/// The line under test and the far end's descriptor, which the test reads and writes.
class LineOver : public ::testing::TestWithParam<Over> {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(keys), 0);
    if (GetParam() == Over::Device) {
      int slave = -1;
      ASSERT_EQ(openpty(&far, &slave, nullptr, nullptr, nullptr), 0);
      setenv("NIMBORAX_PORT_7", ttyname(slave), 1);
      close(slave);
      char dir[] = "/tmp/nimborax-lock-XXXXXX";
      ASSERT_NE(mkdtemp(dir), nullptr);
      lockDir = dir;
      setenv("NIMBORAX_LOCK_DIR", lockDir.c_str(), 1);
      line = std::make_unique<BufferedLine>();
    } else {
      int number = 0;
      const int listener = listenOnLoopback(number);
      ASSERT_GE(listener, 0);
      const std::string port = std::to_string(number);
      std::thread accepter([&] { far = accept(listener, nullptr, nullptr); });
      line = std::make_unique<BufferedLine>(std::make_unique<NetworkTransport>(
          NetworkPort{NetworkPort::Protocol::Raw, "127.0.0.1", port}));
      line->sendBeforeOpen(kPort, "");  // connects; the far end reads the CR LF away below
      accepter.join();
      close(listener);
      ASSERT_GE(far, 0);
      ASSERT_EQ(readFor(far, 2), "\r\n");
    }
    line->setWakeFd(keys[0]);
    line->openLine(kPort, 0, LineFormat{9600});
  }
  void TearDown() override {
    line.reset();
    if (far >= 0) close(far);
    close(keys[0]);
    close(keys[1]);
    unsetenv("NIMBORAX_PORT_7");
    unsetenv("NIMBORAX_LOCK_DIR");
    if (!lockDir.empty()) std::filesystem::remove_all(lockDir);
  }

  void writeFar(const std::string& bytes) {
    std::string_view rest(bytes);
    while (!rest.empty()) {
      const ssize_t n = write(far, rest.data(), rest.size());
      if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
      else if (n < 0 && errno != EINTR && errno != EAGAIN) return;
      else {
        pollfd p{far, POLLOUT, 0};
        poll(&p, 1, 100);
      }
    }
  }
  /// Takes what the line receives, the way the run does, until `count` bytes or 10 seconds;
  /// no view may be larger than one read.
  std::string receive(std::size_t count) {
    std::string got;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (got.size() < count && Clock::now() < until) {
      const std::string_view view = line->receivedBytes();
      EXPECT_LE(view.size(), 64u * 1024);
      got.append(view);
      line->takeReceived(view.size());
      if (view.empty()) line->waitForInput(0.05);
    }
    return got;
  }
  double timedWait(double seconds) {
    const auto start = Clock::now();
    line->waitForInput(seconds);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  std::unique_ptr<BufferedLine> line;
  int far = -1;
  int keys[2] = {-1, -1};
  std::string lockDir;
};

TEST_P(LineOver, BytesPassUnchangedBothWaysAndABigBurstArrivesWhole) {
  EXPECT_TRUE(line->receivedBytes().empty());
  const std::string command("ATZ\r\n\x00\xff\x11\x13", 9);  // no translation, no XON/XOFF
  line->writeString(command);
  EXPECT_EQ(readFor(far, command.size()), command);

  std::string burst;
  for (int i = 0; burst.size() < 1024 * 1024; ++i) burst += std::to_string(i) + "\xff\r\n";
  std::thread sender([&] { writeFar(burst); });
  EXPECT_EQ(receive(burst.size()), burst);
  sender.join();
}

// A flush takes what was queued when it began: a far end that keeps sending cannot hold it.
TEST_P(LineOver, AFlushDropsWhatWasQueuedAndNoMore) {
  writeFar("stale bytes");
  ASSERT_LT(timedWait(5), 1.0);
  line->flushReceive();
  EXPECT_TRUE(line->receivedBytes().empty());
  writeFar("fresh");
  EXPECT_EQ(receive(5), "fresh");

  std::atomic<bool> stop{false};
  std::thread flood([&] {
    const std::string chunk(4096, 'f');
    while (!stop) {
      pollfd p{far, POLLOUT, 0};
      if (poll(&p, 1, 10) > 0) (void)!write(far, chunk.data(), chunk.size());
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = Clock::now();
  line->flushReceive();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  stop = true;
  flood.join();
}

// Bytes the line never read do not turn its close into a reset: the far end sees an orderly
// end of the connection.
TEST_P(LineOver, ClosingWithUnreadBytesEndsInOrder) {
  if (GetParam() == Over::Device) GTEST_SKIP() << "a device has no connection to end";
  writeFar("never read");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  line->closeLine();
  char buf[64];
  ssize_t n;
  do {
    n = read(far, buf, sizeof buf);
  } while (n > 0);
  EXPECT_EQ(n, 0) << "the far end saw " << std::strerror(errno);
}

TEST_P(LineOver, AWaitWakesOnDataOrTheKeyboard) {
  ASSERT_EQ(write(keys[1], "k", 1), 1);
  EXPECT_LT(timedWait(5), 1.0);
  char k;
  ASSERT_EQ(read(keys[0], &k, 1), 1);
  writeFar("x");
  EXPECT_LT(timedWait(5), 1.0);
  EXPECT_EQ(line->receivedBytes(), "x");
}

// The far end gone: the carrier reads as lost, what is written goes nowhere, and a wait still
// rests for its time. A closed connection says so, and a pty's hang-up does too, though it
// has no modem lines.
TEST_P(LineOver, AVanishedFarEndReadsAsCarrierLost) {
  EXPECT_EQ(line->farEnd(), FarEnd::Present);
  close(far);
  far = -1;
  ASSERT_LT(timedWait(5), 1.0);
  EXPECT_TRUE(line->carrierLost());
  EXPECT_EQ(line->farEnd(), GetParam() == Over::Network ? FarEnd::Closed : FarEnd::HungUp);
  EXPECT_NO_THROW(line->writeString("ATH\r\n"));
  EXPECT_TRUE(line->receivedBytes().empty());
  EXPECT_GE(timedWait(0.1), 0.08);
  EXPECT_TRUE(line->carrierLost());
  EXPECT_NO_THROW(line->closeLine());
}

INSTANTIATE_TEST_SUITE_P(BothTransports, LineOver, ::testing::Values(Over::Device, Over::Network),
                         [](const auto& info) {
                           return std::string(info.param == Over::Device ? "Device" : "Network");
                         });

}  // namespace
}  // namespace nx
