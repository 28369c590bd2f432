#pragma once
#include <string_view>

namespace nx {

/// How a full write ended.
enum class WriteEnd {
  Done,     // every byte written
  Stalled,  // a descriptor that would block took nothing for the stall limit
  Failed    // the write failed; errno says why (EIO: the other end has hung up)
};

/// How the bytes are handed over: write(2), or send(2) on a socket, where a peer that has
/// gone is a failure (EPIPE), never a SIGPIPE.
enum class WriteBy { Write, SocketSend };

/// Writes all of `bytes` to `fd`: a short write continues from where it stopped and an
/// interrupted one is retried. A non-blocking descriptor that has no room is waited for
/// (poll), until `stallSeconds` pass with no byte taken. Async-signal-safe. The one full
/// write: every descriptor the platform writes whole goes through it.
WriteEnd writeFully(int fd, std::string_view bytes, double stallSeconds,
                    WriteBy by = WriteBy::Write);

}  // namespace nx
