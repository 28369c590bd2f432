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

// The other run as its operator knows it: the channel it was started for, and its process.
std::string describeRun(long pid) {
  if (pid <= 0) return "its process cannot be seen from here";
  const std::string arguments = processArguments(pid);
  const std::string channel =
      arguments.empty() ? "unknown" : ChannelNumber::fromText(arguments).shown();
  return "channel " + channel + ", PID " + std::to_string(pid);
}

}  // namespace

void claimWorkingDirectory(DirectoryLock& lock) {
  long holder = 0;
  const PlatformStatus status = lock.lock(kWorkingDirectory, holder);
  if (!status) {
    if (status.code != EWOULDBLOCK) throw FatalError(status.message);
    throw FatalError("another run is under way in this directory: " + describeRun(holder));
  }
  // Under the lock no live run owns a work file here: any one left was a killed run's. One
  // that cannot be removed stays; it is never taken for a report.
  int removed = 0;
  (void)removeLeftoverWorkFiles(kWorkingDirectory, removed);
}

}  // namespace nx
