#pragma once
#include <string>

#include "platform/system/failure.h"

namespace nx {

/// An exclusive lock on a directory, taken with flock on the directory itself: it leaves no
/// file behind and is released when the process ends, however it ends.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  /// Takes the lock without waiting. When another process holds it, fails with code
  /// EWOULDBLOCK, the message "cannot lock directory <dir>: in use" and `holderPid` set to
  /// that process (0 when it cannot be found).
  PlatformStatus lock(const std::string& dir, long& holderPid);
  /// Releases the lock.
  void unlock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

/// The process that holds a flock on the file with device `major`:`minor` and inode `inode`,
/// as the kernel's list of locks (the text of /proc/locks) names it; 0 when none does.
long flockHolder(const std::string& locks, unsigned major, unsigned minor,
                 unsigned long long inode);

}  // namespace nx
