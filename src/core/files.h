#pragma once
#include "core/run_context.h"
#include "platform/files/file_status.h"

namespace nx {

/// Turns a failed file operation into the run's fatal end: throws FatalError with the
/// operation's message, which names the file and the reason. A name the file layer refuses
/// (another user's link, a dangling link where a file would be made, a FIFO or a device where
/// a file is read) ends the run the same way, at once: nothing the run does next could make
/// the file safe to use ("NIMBORAX.DAT is a link owned by user 1001: refused").
inline void requireFile(const FileStatus& status) {
  if (!status) throw FatalError(status.message);
}

}  // namespace nx
