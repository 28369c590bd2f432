#include "core/working_directory.h"

#include <cerrno>
#include <string>

#include "core/channel_number.h"
#include "core/files.h"
#include "platform/files/process_arguments.h"
#include "platform/files/work_file.h"

namespace nx {
namespace {

constexpr const char* kWorkingDirectory = ".";

// The holder of the directory's lock as its operator knows it: a run, with its channel and
// process; or, for any other program (an operator's `flock`, a `sleep 4` whose argument looks
// like a channel), only its process.
std::string describeHolder(long pid) {
  if (pid <= 0)
    return "another process holds this directory's lock: it cannot be seen from here";
  if (!runsThisProgram(pid))
    return "another process holds this directory's lock: PID " + std::to_string(pid) +
           ", which is not a run for any channel";
  const std::string arguments = processArguments(pid);
  const ChannelNumber channel = ChannelNumber::fromText(arguments);
  return "another run is under way in this directory: channel " +
         (arguments.empty() ? std::string("unknown") : channel.shown()) + ", PID " +
         std::to_string(pid);
}

}  // namespace

void claimWorkingDirectory(DirectoryLock& lock) {
  long holder = 0;
  const PlatformStatus status = lock.lock(kWorkingDirectory, holder);
  if (!status) {
    if (status.code != EWOULDBLOCK) throw FatalError(status.message);
    throw FatalError(describeHolder(holder));
  }
  // Under the lock no live run owns a work file here: any one left was a killed run's. One
  // that cannot be removed stays; it is never taken for a report.
  int removed = 0;
  (void)removeLeftoverWorkFiles(kWorkingDirectory, removed);
}

}  // namespace nx
