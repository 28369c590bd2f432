#pragma once
#include <string>

#include "platform/system/failure.h"

namespace nx {

/// The name of the lock file that keeps one run at a time in a working directory.
inline constexpr const char* kDirectoryLockFile = ".nimborax.lock";

/// An exclusive lock on a directory: a flock on the file kDirectoryLockFile in it, made and
/// opened with the directory owner's rights and readable and writable by that owner alone, so
/// that a user who may only read the directory cannot open the file and keep the runs out.
/// unlock() removes the file (an empty one); the lock goes when the process ends, however it
/// ends, and a file that an end without unlock() left is used again.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  /// Takes the lock without waiting. When another process holds it, fails with code
  /// EWOULDBLOCK, the message "cannot lock directory <dir>: in use" and `holderPid` set to
  /// that process (0 when it cannot be found). A lock file the open refuses (another user's,
  /// a link of someone else's, not a regular file, a second name) fails with that reason.
  PlatformStatus lock(const std::string& dir, long& holderPid);
  /// Releases the lock.
  void unlock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

/// The process that holds a flock on the file with device `major`:`minor` and inode `inode`,
/// as the kernel's list of locks (the text of /proc/locks) names it; 0 when none does.
long flockHolder(const std::string& locks, unsigned major, unsigned minor,
                 unsigned long long inode);

}  // namespace nx
