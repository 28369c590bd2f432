#pragma once
#include "platform/files/directory_lock.h"

namespace nx {

/// Takes `lock` on the working directory for the rest of the run, so that only one run works
/// there at a time: the channels of a host share the directory, and two runs would write the
/// same report files. Then removes the work files that a killed run left behind. When another
/// run holds the directory, throws FatalError naming it: "another run is under way in this
/// directory: channel 5, PID 4242", or, for a holder that is no run of this program,
/// "another process holds this directory's lock: PID 4242, which is not a run for any channel".
/// Nothing of the directory is touched in that case.
void claimWorkingDirectory(DirectoryLock& lock);

}  // namespace nx
