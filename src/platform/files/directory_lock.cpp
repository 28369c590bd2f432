#include "platform/files/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/files/guarded_open.h"
#include "platform/files/owner_rights.h"

namespace nx {

namespace {

// A lock file replaced again and again between its open and its lock is given up.
constexpr int kAttempts = 8;

// Whether `path` itself (not a link's target) is the file `st` describes.
bool namesFile(const std::string& path, const struct stat& st) {
  struct stat named {};
  return ::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
         named.st_ino == st.st_ino;
}

}  // namespace

DirectoryLock::~DirectoryLock() { unlock(); }

long flockHolder(const std::string& locks, unsigned major, unsigned minor,
                 unsigned long long inode) {
  // One lock a line, with its holder and the device and inode it is on:
  // "1: FLOCK  ADVISORY  WRITE 4242 08:01:131 0 EOF".
  char wanted[64];
  // Device numbers in hex, the inode in decimal: major 8, minor 1, inode 131 give "08:01:131".
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major, minor, inode);
  std::istringstream lines(locks);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, device;
    long pid = 0;
    if (!(fields >> number >> kind)) continue;
    if (kind == "->") continue;  // a waiter, not a holder
    if (!(fields >> advisory >> access >> pid >> device)) continue;
    if (kind == "FLOCK" && device == wanted) return pid;
  }
  return 0;
}

PlatformStatus DirectoryLock::lock(const std::string& dir, long& holderPid) {
  holderPid = 0;
  unlock();
  const std::string path = dir == "." ? kDirectoryLockFile : dir + "/" + kDirectoryLockFile;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    PlatformStatus opened;
    const int fd = openGuarded(path, O_RDWR | O_CREAT, 0600, FileKinds::RegularOnly,
                               "cannot lock the directory with", opened);
    if (fd < 0) return opened;
    if (opened = refuseForeignOutput(fd, path, Rights::DirectoryOwner); !opened) {
      ::close(fd);
      return opened;
    }
    // Made by hand with wider rights: the owner's alone from now on.
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (known && (st.st_mode & 077) != 0) {
      const FileIdentity identity(Rights::DirectoryOwner);
      (void)::fchmod(fd, 0600);
    }
    int r;
    do {
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
      // A run that ended meanwhile removed the file it held: a lock on that file locks
      // nothing, and the name is made again.
      if (known && namesFile(path, st)) {
        fd_ = fd;
        path_ = path;
        return PlatformStatus::success();
      }
      ::close(fd);
      continue;
    }
    const int lockErrno = errno;
    ::close(fd);
    if (lockErrno != EWOULDBLOCK) {
      errno = lockErrno;
      return PlatformStatus::fromErrno("cannot lock directory", dir);
    }
    if (known) {
      std::ifstream in("/proc/locks");
      const std::string locks((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      holderPid = flockHolder(locks, major(st.st_dev), minor(st.st_dev),
                              static_cast<unsigned long long>(st.st_ino));
      // The holder let go between the lock and the look: a run that was ending. The
      // directory may be free now.
      if (holderPid == 0 && attempt + 1 < kAttempts) continue;
    }
    PlatformStatus busy = PlatformStatus::failure("cannot lock directory", dir, "in use");
    busy.code = EWOULDBLOCK;
    return busy;
  }
  return PlatformStatus::failure("cannot lock directory", dir, path + " keeps being replaced");
}

void DirectoryLock::unlock() {
  if (fd_ < 0) return;
  // Removed while it is still held, and only while the name is still this file: a run that
  // opened it meanwhile then finds its name gone once it holds it, and makes it again.
  {
    const FileIdentity identity(Rights::DirectoryOwner);
    struct stat held {};
    if (identity.status() && ::fstat(fd_, &held) == 0 && namesFile(path_, held))
      (void)::unlink(path_.c_str());
  }
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace nx
