#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/line_transport.h"

namespace nx {

/// A scripted transport beneath the one buffered line (platform/serial/buffered_line.h), in
/// either of the two shapes a real one has: a device, whose carrier is a modem line that
/// changes beside the data and wakes a wait on a change descriptor, or a network connection,
/// whose carrier reports and close come among the received bytes. What has arrived shows on
/// a pipe, so that the line's one wait polls it as it polls a real descriptor.
struct FakeTransport : LineTransport {
  enum class Shape { Device, Network };
  /// What one receive() brings: bytes, then (a network port) the carrier reported behind
  /// them, or the connection closed.
  struct Chunk {
    std::string bytes;
    std::optional<bool> carrierAfter;
    bool closesAfter = false;
  };

  explicit FakeTransport(Shape shape);
  ~FakeTransport() override;
  FakeTransport(const FakeTransport&) = delete;
  FakeTransport& operator=(const FakeTransport&) = delete;

  /// Queues a chunk for the line's next reads.
  void arrive(Chunk chunk);
  void arrive(std::string bytes) { arrive(Chunk{std::move(bytes), std::nullopt, false}); }
  /// A device's carrier changes: seen by the next carrier look, and wakes a wait.
  void setCarrier(bool on);
  /// A device's other end goes (a pty whose master is closed): its descriptor hangs up.
  void hangUp();

  const Shape shape;
  std::string written;       // every byte written, in order
  std::vector<bool> dtr;     // every setDtr
  int purges = 0;
  int changesSeen = 0;
  double longest = -1;       // what waitOn lets a wait last; -1: no limit

  std::string name() const override { return shape == Shape::Device ? "/dev/ttyFAKE" : "host H port P"; }
  void sendBeforeOpen(int, std::string_view text) override { written.append(text); }
  void open(int, const LineFormat&) override { open_ = true; }
  bool isOpen() const override { return open_; }
  std::size_t receive(std::string& data) override;
  void purgeReceive() override;
  void write(std::string_view bytes) override { written.append(bytes); }
  void setDtr(bool on) override { dtr.push_back(on); }
  bool carrierLost() override { return open_ && (closed_ || !carrier_); }
  bool carrierInBand() const override { return shape == Shape::Network; }
  FarEnd farEnd() override;
  TransportWait waitOn() override;
  void changeSeen() override;
  bool hangUpSeen() override;
  void close() override { open_ = false; }
  void setTrace(LineTrace*) override {}

 private:
  void showArrived();

  std::deque<Chunk> chunks_;
  int data_[2] = {-1, -1};    // readable while a chunk waits; its write end closed on hang-up
  int change_[2] = {-1, -1};  // readable after a device's carrier change
  bool open_ = false;
  bool carrier_ = true;
  bool closed_ = false;       // the connection has closed
  bool hungUpSeen_ = false;
};

}  // namespace nx
