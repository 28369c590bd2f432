#pragma once
#include "core/run_context.h"
#include "platform/files/file_system.h"

namespace nx {

/// Turns a failed file operation into the run's fatal end: throws FatalError with the
/// platform's message, which names the operation, the file and the reason. A failure the
/// platform throws itself (PlatformError: the serial line) ends the run the same way, in
/// runCall.
inline void requireFile(const PlatformStatus& status) {
  if (!status) throw FatalError(status.message);
}

}  // namespace nx
