#include "platform/serial/lock_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/serial/device_probe.h"
#include "platform/serial/uucp_lock.h"
#include "platform/files/owner_rights.h"

namespace nx {

std::string lockDirectoryAdvice(const std::string& dir) {
  const std::string elsewhere =
      "set NIMBORAX_LOCK_DIR to a lock directory that a group of the user may write";
  const std::string owner = ownerAndGroup(dir);
  if (owner.empty()) return "make the directory, or " + elsewhere;
  // A group is worth joining only where it may write the directory.
  const std::string group = groupMayWrite(dir) ? groupName(dir) : "";
  return "it belongs to " + owner + ", and " + runUserName() + " may not write it; " +
         (group.empty() ? std::string() : "add the user to group " + group + ", or ") + elsewhere;
}

PlatformStatus probeLockDirectory(const std::string& dir) {
  // Asked with the run's own identity, which opens the device and makes its lock files.
  FileIdentity own(Rights::RunOwn);
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
    // Writable, and judged as the run's lock judges it: another user's directory, or one
    // open to all without the sticky bit, is refused in the lock's own words.
    std::string real;
    PlatformStatus judged;
    const int handle = openLockDirectory(dir, real, judged);
    if (handle >= 0) ::close(handle);
    return judged.code == EPERM ? judged : PlatformStatus::success();
  }
  const int why = errno;
  return PlatformStatus::said(
      "cannot make lock files in " + dir + ": " + std::strerror(why) +
          (why == EACCES || why == EPERM || why == ENOENT ? ": " + lockDirectoryAdvice(dir)
                                                          : std::string()),
      why);
}

long livingLockHolder(const std::string& dir, const std::string& devicePath) {
  for (const std::string& name : lockFileNames(lockedDevice(devicePath))) {
    const long pid = lockFileHolder(dir + "/" + name);
    if (pid != ::getpid() && processAlive(pid)) return pid;
  }
  return 0;
}

}  // namespace nx
