// The rules of the one buffered line, over a scripted transport in each of its two shapes (a
// device with its modem lines beside the data, a network port with its carrier reports among
// the bytes): how the buffer is filled, flushed and taken, when a wait ends, and what a carrier
// look sees.
#include "platform/serial/buffered_line.h"

#include <gtest/gtest.h>

#include <chrono>

#include "fakes/fake_transport.h"
#include "platform/system/failure.h"

namespace nx {
namespace {

using Shape = FakeTransport::Shape;

class LineRules : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override { fresh(); }
  /// A new line over a new transport.
  void fresh() {
    auto owned = std::make_unique<FakeTransport>(GetParam());
    transport = owned.get();
    line = std::make_unique<BufferedLine>(std::move(owned));
  }
  void open() { line->openLine(1, 0, LineFormat{9600}); }
  double timedWait(double seconds) {
    const auto start = std::chrono::steady_clock::now();
    line->waitForInput(seconds);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  FakeTransport* transport = nullptr;
  std::unique_ptr<BufferedLine> line;
};

// One read fills the buffer, and only once it is all taken; a flush drops the buffer and what
// the transport held, not what comes after it; nothing is written before the open.
TEST_P(LineRules, TheBufferIsFilledOnlyWhenTakenAndAFlushDropsWhatIsQueued) {
  EXPECT_THROW(line->writeString("AT\r\n"), PlatformError);
  open();
  transport->arrive("ab");
  transport->arrive("cd");
  EXPECT_EQ(line->receivedBytes(), "ab");
  line->takeReceived(1);
  EXPECT_EQ(line->receivedBytes(), "b");
  line->takeReceived(5);  // more than there is: the rest
  EXPECT_EQ(line->receivedBytes(), "cd");

  transport->arrive("stale");
  line->flushReceive();
  EXPECT_EQ(transport->purges, 1);
  EXPECT_TRUE(line->receivedBytes().empty());
  transport->arrive("fresh");
  EXPECT_EQ(line->receivedBytes(), "fresh");

  line->writeString("ATZ\r\n");
  EXPECT_EQ(transport->written, "ATZ\r\n");
  // A new open starts with an empty buffer.
  open();
  EXPECT_TRUE(line->receivedBytes().empty());
}

// A network port reports the carrier among its bytes: a report behind data not yet taken
// counts once that data is taken, so that nothing sent before the hang-up is lost to it. A
// device's carrier is a line of its own and counts at once.
TEST_P(LineRules, ACarrierLookSeesWhatCameBeforeIt) {
  const bool network = GetParam() == Shape::Network;
  struct Case {
    const char* what;
    FakeTransport::Chunk behind;  // what follows the data "NO CARRIER"
    FarEnd end;
  };
  const Case cases[] = {
      {"carrier reported low", {"", false, false}, FarEnd::CarrierDown},
      {"the connection closed", {"", std::nullopt, true}, FarEnd::Closed},
  };
  for (const Case& c : cases) {
    if (!network && c.end == FarEnd::Closed) continue;  // a device has no connection
    SCOPED_TRACE(c.what);
    fresh();
    open();
    transport->arrive("NO CARRIER");
    EXPECT_EQ(line->receivedBytes(), "NO CARRIER");
    if (network) transport->arrive(c.behind);
    else transport->setCarrier(false);
    EXPECT_EQ(line->carrierLost(), !network) << "with the data not yet taken";
    line->takeReceived(10);
    EXPECT_TRUE(line->carrierLost());
    EXPECT_EQ(line->farEnd(), c.end);
  }
}

// A wait ends at once while bytes wait in the buffer or on the transport; a device's carrier
// change ends it and is handed to the transport; the transport bounds how long it may rest.
TEST_P(LineRules, AWaitEndsForBytesACarrierChangeOrTheTransportsLimit) {
  open();
  transport->arrive("x");
  EXPECT_LT(timedWait(5), 1.0);
  EXPECT_EQ(line->receivedBytes(), "x");
  EXPECT_LT(timedWait(5), 1.0) << "a byte in the buffer";
  line->takeReceived(1);

  if (GetParam() == Shape::Device) {
    transport->setCarrier(false);
    EXPECT_LT(timedWait(5), 1.0);
    EXPECT_EQ(transport->changesSeen, 1);
    EXPECT_TRUE(line->carrierLost());
  }
  transport->longest = 0.01;
  EXPECT_LT(timedWait(5), 1.0);
}

// Reads of a few bytes in a row are a slow line's: the wait after the second lets more gather
// for a few milliseconds first. One short read (an answer's first bytes, or a read that caught
// a line at full speed between two hand-overs of its driver) is followed at once, and a write
// starts the count afresh.
TEST_P(LineRules, OnlyShortReadsInARowPauseTheNextWait) {
  open();
  auto shortRead = [&](const char* bytes) {
    transport->arrive(bytes);
    line->takeReceived(line->receivedBytes().size());
  };
  shortRead("ab");
  transport->arrive("cd");
  EXPECT_LT(timedWait(1), 0.0045) << "one short read";
  line->takeReceived(line->receivedBytes().size());
  transport->arrive("ef");
  EXPECT_GE(timedWait(1), 0.0045) << "two short reads in a row";
  line->takeReceived(line->receivedBytes().size());
  line->writeString("Y\r\n");
  transport->arrive("gh");
  EXPECT_LT(timedWait(1), 0.0045) << "a write came after them";
}

// A read of a few kilobytes is a line at full speed: the next wait returns at once, so the
// turn reads again before it sleeps; once a read has found nothing, the wait waits.
TEST_P(LineRules, AFullReadIsFollowedByAReadNotAWait) {
  open();
  transport->arrive(std::string(4095, 'r'));
  line->takeReceived(line->receivedBytes().size());
  EXPECT_LT(timedWait(5), 1.0);
  EXPECT_EQ(line->receivedBytes(), "");
  EXPECT_GE(timedWait(0.05), 0.04);
}

// A device whose other end has gone hangs up its descriptor: the first wait ends at once, so
// the abort watch sees it; the line does not spin on it afterwards.
TEST_P(LineRules, AHungUpDeviceEndsOneWaitAtOnce) {
  if (GetParam() == Shape::Network) GTEST_SKIP() << "a closed connection is not watched";
  open();
  transport->hangUp();
  EXPECT_LT(timedWait(5), 1.0);
  EXPECT_TRUE(line->carrierLost());
  EXPECT_GE(timedWait(0.05), 0.04);
}

INSTANTIATE_TEST_SUITE_P(BothShapes, LineRules, ::testing::Values(Shape::Device, Shape::Network),
                         [](const auto& info) {
                           return std::string(info.param == Shape::Device ? "Device" : "Network");
                         });

}  // namespace
}  // namespace nx
