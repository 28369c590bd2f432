#pragma once
#include "core/run_context.h"
#include "platform/files/file_status.h"

namespace nx {

/// Turns a failed file operation into the run's fatal end: throws FatalError with the
/// operation's message, which names the file and the reason.
inline void requireFile(const FileStatus& status) {
  if (!status) throw FatalError(status.message);
}

}  // namespace nx
