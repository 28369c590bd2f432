/*
 * Writes first and polls for room only when the descriptor takes nothing. The stall clock restarts
 * whenever bytes are taken, so it limits silence, not the total time.
 */
#include "platform/system/full_write.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system/monotonic.h"
#include "platform/system/poll_wait.h"

namespace nx {

WriteEnd writeFully(int fd, std::string_view bytes, double stallSeconds, WriteBy by) {
  long long lastProgress = monotonicMicros();
  while (!bytes.empty()) {
    const ssize_t n = by == WriteBy::SocketSend
                          ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                          : ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      lastProgress = monotonicMicros();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return WriteEnd::Failed;
    // A write that returned 0 counts as a stall too; with a limit of 0 the first such turn ends
    // without a poll.
    const double stalled = static_cast<double>(monotonicMicros() - lastProgress) / 1e6;
    if (stalled >= stallSeconds) return WriteEnd::Stalled;
    // At most a second per look, so that a limit is never overslept by much.
    const double wait = std::min(stallSeconds - stalled, 1.0);
    pollfd p{fd, POLLOUT, 0};
    // The result is not needed: the next write finds the room or the error.
    pollWithin(&p, 1, wait);
  }
  return WriteEnd::Done;
}

}  // namespace nx
