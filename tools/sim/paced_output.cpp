/*
 * Turns a queue of actions into timed writes. Each pump() alternates between sending the pending
 * text and fetching the next piece of work, until one of them has to wait or reports a point
 * reached. It never sleeps: the caller waits as the result says and pumps again, with a `now` that
 * must not run backwards.
 */
#include "paced_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace sim {
namespace {
constexpr std::size_t kChunk = 64 * 1024;
}

PumpResult PacedOutput::pump(int fd, double now) {
  PumpResult r;
  while (offset_ < pending_.size() ? sendPending(fd, now, r) : takeNext(now, r)) {
  }
  return r;
}

std::size_t PacedOutput::bytesDue(std::size_t left, double now, PumpResult& r) {
  std::size_t allowed = std::min(left, kChunk);
  if (bps_ > 0) {
    if (burstStart_ < 0) {
      burstStart_ = now;
      burstSent_ = 0;
    }
    const double perByte = 10.0 / static_cast<double>(bps_);
    // The first byte is due at once, hence the 1 added. At 2400 bit/s a byte takes about 4.17 ms,
    // so 10 ms into a burst 2 + 1 = 3 bytes are due; the group is 2, so the first write waits for
    // the second byte, at 4.17 ms.
    const long long due = static_cast<long long>(std::floor((now - burstStart_) / perByte)) + 1;
    // Bytes go out in groups of about 10 ms of line time, so the loop does not wake for
    // every single byte; or in writes of the size asked for (a UART's FIFO).
    const long long group = std::max<long long>(1, writeSize_ > 0 ? writeSize_ : bps_ / 1000);
    const long long next = std::min<long long>(group, static_cast<long long>(left));
    const long long may = due - burstSent_;
    if (may < next) {
      const long long target = burstSent_ + next;
      // The floor of 1 ms keeps rounding from giving a zero wait, on which the caller would spin.
      r.wakeIn = std::max(0.001, burstStart_ + static_cast<double>(target - 1) * perByte - now);
      return 0;
    }
    allowed = std::min<std::size_t>(allowed, static_cast<std::size_t>(may));
    if (writeSize_ > 0) allowed = std::min<std::size_t>(allowed, static_cast<std::size_t>(writeSize_));
  }
  if (bursts_) {
    if (now < nextBurstAt_) {
      r.wakeIn = nextBurstAt_ - now;
      return 0;
    }
    allowed = std::min<std::size_t>(allowed, 1 + rng_() % 12);
  }
  return allowed;
}

bool PacedOutput::sendPending(int fd, double now, PumpResult& r) {
  const std::size_t allowed = bytesDue(pending_.size() - offset_, now, r);
  if (allowed == 0) return false;
  const ssize_t n = ::write(fd, pending_.data() + offset_, allowed);
  if (n < 0) {
    if (errno == EINTR) return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      r.needWritable = true;
      return false;
    }
    // The slave side is gone: what was to be sent has nowhere to go.
    offset_ = pending_.size();
    return true;
  }
  offset_ += static_cast<std::size_t>(n);
  burstSent_ += n;
  if (!bursts_) return true;
  nextBurstAt_ = now + 0.001 * static_cast<double>(1 + rng_() % 3);
  r.wakeIn = nextBurstAt_ - now;
  return false;
}

bool PacedOutput::takeNext(double now, PumpResult& r) {
  pending_.clear();
  offset_ = 0;
  if (big_) {
    // A generated text is refilled one chunk at a time, and later actions wait until it has run
    // out.
    if (big_->next(pending_, kChunk)) return true;
    big_.reset();
  }
  if (pauseUntil_ >= 0) {
    if (now < pauseUntil_) {
      r.wakeIn = pauseUntil_ - now;
      return false;
    }
    pauseUntil_ = -1;
  }
  if (queue_.empty()) {
    burstStart_ = -1;
    return false;
  }
  Action a = std::move(queue_.front());
  queue_.pop_front();
  switch (a.kind) {
    case Action::Kind::Send:
      pending_ = std::move(a.text);
      break;
    case Action::Kind::Pause:
      pauseUntil_ = now + a.seconds;
      // The next text starts a new burst; otherwise the pause would count as line time and its
      // bytes would leave in one rush.
      burstStart_ = -1;
      break;
    case Action::Kind::BigText:
      big_.emplace(a.bytes);
      break;
    case Action::Kind::HangUp:
    case Action::Kind::BinaryOff:
      // The action is already off the queue, so it is reported once. Stopping here lets the caller
      // act on it before anything queued behind it is sent.
      r.reached = a.kind;
      return false;
  }
  return true;
}

}  // namespace sim
