#include "platform/system/poll_wait.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>

#include "platform/system/monotonic.h"

namespace nx {

int pollMillis(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<int>(std::min(std::ceil(seconds * 1000), static_cast<double>(INT_MAX)));
}

int pollWithin(pollfd* fds, std::size_t count, double seconds) {
  const long long until = monotonicMicros() + static_cast<long long>(std::max(seconds, 0.0) * 1e6);
  for (;;) {
    const int ready = ::poll(fds, static_cast<nfds_t>(count), pollMillis(seconds));
    if (ready >= 0) return ready;
    if (errno != EINTR) return 0;
    // A signal that wants the wait ended also wakes one of the descriptors (the signal wake):
    // the poll goes on for what is left, and finds it.
    seconds = static_cast<double>(until - monotonicMicros()) / 1e6;
  }
}

bool readableWithin(int fd, double seconds) {
  pollfd p{fd, POLLIN, 0};
  return pollWithin(&p, 1, seconds) > 0 && (p.revents & POLLIN);
}

}  // namespace nx
