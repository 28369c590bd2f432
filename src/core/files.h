#pragma once
#include "core/run_context.h"
#include "platform/system/failure.h"

namespace nx {

/// Turns a failed file operation into the run's fatal end: throws FatalError with the
/// platform's message, which names the operation, the file and the reason. A name the file
/// layer refuses (another user's link, a dangling link where a file would be made, a FIFO or a
/// device where a file is read) ends the run the same way, at once: nothing the run does next
/// could make the file safe to use ("NIMBORAX.DAT is a link owned by user 1001: refused"). A
/// failure the platform throws itself (PlatformError: the serial line) ends the run the same
/// way, in runCall.
inline void requireFile(const PlatformStatus& status) {
  if (!status) throw FatalError(status.message);
}

}  // namespace nx
