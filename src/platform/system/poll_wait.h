#pragma once
#include <poll.h>

#include <cstddef>

namespace nx {

/// The milliseconds a poll waits for `seconds`: rounded up, so that a limit is never
/// undershot; 0 for none or less.
int pollMillis(double seconds);

/// The one wait on descriptors: poll(2) of `fds` for at most `seconds` (0: a look), an
/// interrupted poll resumed for the time left. The number of descriptors ready, their revents
/// set; 0 when the time passed or the poll failed. Async-signal-safe.
int pollWithin(pollfd* fds, std::size_t count, double seconds);

/// Whether `fd` became readable within `seconds`.
bool readableWithin(int fd, double seconds);

}  // namespace nx
