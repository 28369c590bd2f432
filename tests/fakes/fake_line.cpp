/*
 * Stands in for a serial line in memory: opening, closing, flushes, DTR changes and writes are
 * logged in events, while scripted replies and timed arrivals both feed incoming. A reader views
 * that buffer through receivedBytes and shortens it through takeReceived. Timed bytes need a clock
 * and move over only when receivedBytes runs.
 */
#include "fakes/fake_line.h"

#include "fakes/fake_clock.h"

namespace nx {

void FakeLine::sendBeforeOpen(int port, std::string_view text) {
  preOpen.emplace_back(port, std::string(text));
  events.push_back("preopen " + std::string(text));
}

void FakeLine::openLine(int port, int irq, const LineFormat& format) {
  openArgs = {port, irq, format};
  opened = true;
  events.push_back("open");
}

void FakeLine::flushReceive() {
  incoming.clear();
  ++flushes;
  events.push_back("flush");
}

void FakeLine::setDtr(bool on) {
  dtr.push_back(on);
  dtrAt.push_back(clock ? clock->now : 0);
  events.push_back(on ? "dtr 1" : "dtr 0");
}

void FakeLine::deliverTimed() {
  if (!clock) return;
  while (!timed.empty() && timed.front().at <= clock->now) {
    incoming += timed.front().bytes;
    timed.pop_front();
  }
}

std::string_view FakeLine::receivedBytes() {
  deliverTimed();
  std::string_view all(incoming);
  if (burstLimit > 0 && all.size() > burstLimit) all = all.substr(0, burstLimit);
  if (!all.empty()) ++bursts;
  return all;
}

void FakeLine::takeReceived(std::size_t count) {
  incoming.erase(0, count);
  if (onTake) onTake(*this, count);
}

void FakeLine::writeString(std::string_view text) {
  std::string t(text);
  sent += t;
  writes.push_back(t);
  events.push_back("write " + t);
  sinceRule_ += t;
  // Text gathers across writes, so a trigger split as "AT" and "DT" still matches; clearing it
  // makes the next rule wait for fresh text.
  while (!script.empty() && sinceRule_.find(script.front().when) != std::string::npos) {
    incoming += script.front().reply;
    script.pop_front();
    sinceRule_.clear();
  }
  if (onWrite) onWrite(*this, t);
}

bool FakeLine::carrierLost() { return opened && !closed && (!carrier || farEndNow != FarEnd::Present); }

// Without modemLines a dropped carrier still reads as Present here, though carrierLost reports it.
FarEnd FakeLine::farEnd() {
  if (!opened || closed) return FarEnd::Present;
  if (farEndNow == FarEnd::Present && !carrier && modemLines) return FarEnd::CarrierDown;
  return farEndNow;
}


void FakeLine::closeLine() {
  if (opened && !closed) events.push_back("close");
  closed = true;
}

void FakeLine::waitForInput(double seconds) {
  if (onWait) onWait(*this);
  waitedSeconds += seconds;
  if (clock && incoming.empty()) {
    // Jump to the next timed arrival when it comes sooner than the wait would end.
    double by = seconds;
    // With the clock at 10, an arrival at 10.5 and a wait of 2, the clock moves 0.5 while
    // waitedSeconds grows by 2.
    if (!timed.empty() && timed.front().at > clock->now && timed.front().at - clock->now < by)
      by = timed.front().at - clock->now;
    clock->advance(by);
  }
}

}  // namespace nx
