/*
 * Plays a transport from a queue of chunks and shows on a pipe whether one waits, so that a real
 * poll wakes for scripted data. Whatever changes the queue calls showArrived next, which brings
 * the pipe back in step. Carrier changes use a second pipe, which changeSeen drains.
 */
#include "fakes/fake_transport.h"

#include <fcntl.h>
#include <unistd.h>

namespace nx {

FakeTransport::FakeTransport(Shape s) : shape(s) {
  (void)!::pipe2(data_, O_CLOEXEC | O_NONBLOCK);
  (void)!::pipe2(change_, O_CLOEXEC | O_NONBLOCK);
}

FakeTransport::~FakeTransport() {
  for (int fd : {data_[0], data_[1], change_[0], change_[1]})
    if (fd >= 0) ::close(fd);
}

// Draining first leaves at most one token: after three arrivals and one receive, the pipe holds
// one byte for the two chunks left.
void FakeTransport::showArrived() {
  char token;
  while (::read(data_[0], &token, 1) == 1) {
  }
  if (!chunks_.empty() && data_[1] >= 0) (void)!::write(data_[1], "d", 1);
}

void FakeTransport::arrive(Chunk chunk) {
  chunks_.push_back(std::move(chunk));
  showArrived();
}

void FakeTransport::setCarrier(bool on) {
  carrier_ = on;
  (void)!::write(change_[1], "c", 1);
}

void FakeTransport::hangUp() {
  carrier_ = false;
  ::close(data_[1]);
  // At -1, showArrived no longer writes here and the destructor skips it.
  data_[1] = -1;
}

std::size_t FakeTransport::receive(std::string& data) {
  if (!open_ || chunks_.empty()) return 0;
  const Chunk chunk = std::move(chunks_.front());
  chunks_.pop_front();
  showArrived();
  data.append(chunk.bytes);
  // Takes effect only with its bytes, so farEnd does not report it early.
  if (chunk.carrierAfter) carrier_ = *chunk.carrierAfter;
  if (chunk.closesAfter) closed_ = true;
  return chunk.bytes.size();
}

void FakeTransport::purgeReceive() {
  ++purges;
  chunks_.clear();
  showArrived();
}

FarEnd FakeTransport::farEnd() {
  if (!open_) return FarEnd::Present;
  if (closed_) return FarEnd::Closed;
  return carrier_ ? FarEnd::Present : FarEnd::CarrierDown;
}

TransportWait FakeTransport::waitOn() {
  TransportWait wait;
  if (!closed_) wait.dataFd = data_[0];
  if (shape == Shape::Device) wait.changeFd = change_[0];
  wait.longest = longest;
  return wait;
}

void FakeTransport::changeSeen() {
  ++changesSeen;
  char token;
  while (::read(change_[0], &token, 1) == 1) {
  }
}

bool FakeTransport::hangUpSeen() {
  const bool before = hungUpSeen_;
  hungUpSeen_ = true;
  return before;
}

}  // namespace nx
