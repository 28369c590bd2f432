#include "platform/serial/uucp_lock.h"
#include "platform/serial/lock_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/guarded_open.h"
#include "platform/system/full_write.h"
#include "platform/system/monotonic.h"
#include "platform/system/signal_shared.h"
#include "platform/system/stop_signals.h"

namespace nx {
namespace {

constexpr const char* kVariable = "NIMBORAX_LOCK_DIR";

// The lock files this process holds, for the signal handler: a stop signal removes them
// before the process ends. One device per process.
constexpr int kMaxNames = 2;
struct HeldLocks {
  int dir;  // the lock directory's handle, open while the locks are held
  int count;
  char names[kMaxNames][NAME_MAX + 1];
  struct stat dirId;
};
SignalShared<HeldLocks> gHeld;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool heldByThisProcess(const struct stat& dir, const std::string& name) {
  const HeldLocks* held = gHeld.get();
  if (held == nullptr || !sameFile(held->dirId, dir)) return false;
  for (int i = 0; i < held->count; ++i)
    if (name == held->names[i]) return true;
  return false;
}

// A takeover that finds another process taking the same stale lock over waits for it in
// steps this long, for at most kTakeoverPatience, before it gives up: the other one holds
// the stale file for a moment only, unless something else keeps it.
constexpr long kTakeoverWaitNanos = 1000000;
constexpr long long kTakeoverPatienceMicros = 2000000;

/// The whole content of a small file open at `fd`.
std::string readSmallFile(int fd) {
  char buf[64];
  std::string content;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || content.size() > 256) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

/// A lock file (in the directory `dir`) or /proc entry opened for reading: a link in the lock
/// directory is not followed, and a FIFO planted there cannot make the open wait. -1 with
/// errno set.
int openSmallFile(const std::string& path, int dir = AT_FDCWD) {
  return ::openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

/// The whole content of a small file; false when it cannot be read.
bool readSmallFile(const std::string& path, std::string& content) {
  const int fd = openSmallFile(path);
  if (fd < 0) return false;
  content = readSmallFile(fd);
  ::close(fd);
  return true;
}

/// Writes a temporary file holding this process's number in the directory `dir`; its name,
/// or "" with errno set.
std::string writeTemporary(int dir) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    // mkstemp's form, made in the directory's handle rather than at a path.
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return "";
    std::string name = "LTMP.";
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    // Readable by all: other programs read the number to tell a stale lock.
    const int fd = ::openat(dir, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return "";
    bool ok = fchmod(fd, 0644) == 0 &&
              writeFully(fd, lockFileContent(getpid()), 0) == WriteEnd::Done;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
      const int saved = errno;
      ::unlinkat(dir, name.c_str(), 0);
      errno = saved;
      return "";
    }
    return name;
  }
  errno = EEXIST;
  return "";
}

/// Why the lock directory open at `dir`, known to the kernel as `real`, is no place for the
/// run's lock files; "" when it is. Its owner must be root or the run's user (the system's own
/// lock directories whoever owns them), and a directory that everyone writes must be sticky,
/// or anyone could remove a lock or put his own file in its place.
std::string lockDirectoryRefusal(int dir, const std::string& real) {
  struct stat st {};
  if (::fstat(dir, &st) != 0) return std::string("cannot look at it: ") + std::strerror(errno);
  const bool system = real == "/run/lock" || real == "/var/lock";
  if (!system && st.st_uid != 0 && st.st_uid != ::geteuid())
    return "the lock directory " + real + " belongs to user " + std::to_string(st.st_uid) +
           ": refused";
  if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
    return "the lock directory " + real +
           " may be written by anyone and is not sticky (chmod +t): refused";
  return "";
}

}  // namespace

PlatformStatus lockDirectoryFor(const char* value, std::string& dir) {
  if (value == nullptr) {
    dir = kDefaultLockDir;
    return PlatformStatus::success();
  }
  const std::string text = value;
  if (text == "none") {
    dir.clear();
    return PlatformStatus::success();
  }
  if (text.empty() || text.front() != '/')
    return PlatformStatus::said(std::string(kVariable) +
                                " must be a lock directory's absolute path, or none");
  dir = text;
  return PlatformStatus::success();
}

std::vector<std::string> lockFileNames(std::string_view devicePath) {
  const std::size_t slash = devicePath.rfind('/');
  const std::string last(slash == std::string_view::npos ? devicePath
                                                         : devicePath.substr(slash + 1));
  constexpr std::string_view kDev = "/dev/";
  if (devicePath.starts_with(kDev) && slash > kDev.size()) {
    std::string below(devicePath.substr(kDev.size()));
    for (char& c : below)
      if (c == '/') c = '_';
    return {"LCK.." + below, "LCK.." + last};
  }
  return {"LCK.." + last};
}

std::string lockFileContent(long pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

long lockFilePid(std::string_view content) {
  // The HDB text first: a short unpadded number such as "768\n" is four bytes too, and must
  // not be read as the binary form (which, for any process number there can be, ends in a
  // byte 0 and so is never such a text).
  std::size_t i = 0;
  while (i < content.size() && content[i] == ' ') ++i;
  long pid = 0;
  std::size_t digits = 0;
  for (; i < content.size() && content[i] >= '0' && content[i] <= '9'; ++i, ++digits) {
    if (pid > INT_MAX / 10) return 0;  // no process has such a number
    pid = pid * 10 + (content[i] - '0');
  }
  while (i < content.size() && (content[i] == '\n' || content[i] == '\r' || content[i] == ' '))
    ++i;
  if (digits > 0 && i == content.size()) return pid <= INT_MAX ? pid : 0;
  if (content.size() == 4) {
    // The older binary form: the number as a 4-byte integer in the machine's byte order.
    int binary = 0;
    std::memcpy(&binary, content.data(), sizeof binary);
    return binary > 0 ? binary : 0;
  }
  return 0;
}

long lockFileHolder(const std::string& path) {
  std::string content;
  return readSmallFile(path, content) ? lockFilePid(content) : 0;
}

std::string lockedDevice(const std::string& devicePath) {
  std::string device = devicePath;
  if (char* real = realpath(devicePath.c_str(), nullptr)) {
    device = real;
    std::free(real);
  }
  return device;
}

bool processAlive(long pid) {
  // A process of another user answers EPERM: it is alive all the same.
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::string describeProcess(long pid) {
  std::string text = "process " + std::to_string(pid);
  std::string name;
  if (readSmallFile("/proc/" + std::to_string(pid) + "/comm", name)) {
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    if (!name.empty()) text += " (" + name + ")";
  }
  return text;
}

namespace {

// An empty temporary (a run killed between making it and writing its number) is taken for a
// dead run's once it is this old: a live run writes its number at once.
constexpr time_t kEmptyTemporaryAge = 60;

/// Removes the temporaries ("LTMP.*") in `dir` of processes that are gone: a run killed while
/// it took the lock leaves its own behind. A temporary that names a living process, this one
/// included, or that is empty and new, may be a run's that is taking the lock right now: kept.
void removeDeadTemporaries(int dir) {
  const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* d = ::fdopendir(listed);
  if (d == nullptr) {
    ::close(listed);
    return;
  }
  const time_t now = ::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, "LTMP.", 5) != 0) continue;
    const int fd = openSmallFile(e->d_name, dir);
    if (fd < 0) continue;
    struct stat opened {}, named {};
    const long pid = lockFilePid(readSmallFile(fd));
    const bool known = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    const bool dead = pid > 0 ? !processAlive(pid)
                              : known && opened.st_size == 0 && now - opened.st_mtime > kEmptyTemporaryAge;
    // Only while the name still is the file just read: never one made since under it.
    if (known && dead && ::fstatat(dir, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(opened, named))
      ::unlinkat(dir, e->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
}

/// Links `temporary` to the lock file `name`, both in the directory `dir` (shown as `shownDir`),
/// taking over a stale one; a failure says why, after `failed`.
PlatformStatus linkLock(int dir, const std::string& shownDir, const std::string& temporary,
                        const std::string& name, const std::string& failed) {
  struct stat dirId {};
  if (::fstat(dir, &dirId) == 0 && heldByThisProcess(dirId, name))
    return PlatformStatus::said(failed + "held by " + describeProcess(getpid()));
  const std::string shown = shownDir + "/" + name;
  const long long giveUpAt = monotonicMicros() + kTakeoverPatienceMicros;
  while (monotonicMicros() < giveUpAt) {
    if (::linkat(dir, temporary.c_str(), dir, name.c_str(), 0) == 0)
      return PlatformStatus::success();
    if (errno != EEXIST)
      return PlatformStatus::said(failed + "cannot create " + shown + ": " + std::strerror(errno));
    const int fd = openSmallFile(name, dir);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // let go of meanwhile: try again
      return PlatformStatus::said(failed + "cannot read " + shown + ": " + std::strerror(errno));
    }
    const long pid = lockFilePid(readSmallFile(fd));
    if (processAlive(pid) && pid != getpid()) {
      ::close(fd);
      return PlatformStatus::said(failed + "held by " + describeProcess(pid));
    }
    // Stale: its process is gone (or it names none, or it is a leftover of an earlier process
    // that had this number). Several runs may find it so at once: only the one that holds
    // the stale file's flock may remove it, and only while the name still is that file, so
    // that a lock another run has just put in its place is never removed. The winner links
    // its own before it lets go; the others then find the new lock and its living process.
    struct stat stale {}, named {};
    bool takeOver = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      takeOver = ::fstat(fd, &stale) == 0 &&
                 ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                 sameFile(stale, named);
      if (takeOver && ::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
        PlatformStatus failure = PlatformStatus::said(
            failed + "cannot remove the stale lock file " + shown + ": " + std::strerror(errno));
        ::close(fd);
        return failure;
      }
      if (takeOver && ::linkat(dir, temporary.c_str(), dir, name.c_str(), 0) == 0) {
        ::close(fd);
        return PlatformStatus::success();
      }
    } else {
      const timespec wait{0, kTakeoverWaitNanos};
      nanosleep(&wait, nullptr);
    }
    ::close(fd);
  }
  return PlatformStatus::said(failed + "its lock file " + shown + " keeps changing");
}

}  // namespace

int openLockDirectory(const std::string& lockDir, std::string& real, PlatformStatus& status) {
  const int handle = openOwnDirectory(lockDir, real, status);
  if (handle < 0) return -1;
  if (const std::string refusal = lockDirectoryRefusal(handle, real); !refusal.empty()) {
    ::close(handle);
    status = PlatformStatus::refused(refusal);
    return -1;
  }
  return handle;
}

PlatformStatus DeviceLock::acquire(const std::string& lockDir, const std::string& devicePath) {
  release();
  // A stop finds the lock either not taken or taken and noted for its removal: never a lock
  // file, or the temporary one, made but not yet known to the stop-signal path.
  StopSignalsHeld held;
  const std::string device = lockedDevice(devicePath);
  const std::string failed = "cannot lock " + devicePath + ": ";
  // The lock directory as the run's own links lead to it, opened once: every lock file is
  // made, linked, read and removed through this handle, so that the path swapped for a link
  // or for another directory meanwhile leads nowhere else.
  std::string dir;
  PlatformStatus opened;
  const int handle = openLockDirectory(lockDir, dir, opened);
  if (handle < 0) {
    if (opened.code == EPERM) return PlatformStatus::said(failed + opened.message);
    return PlatformStatus::said(failed + "cannot write in " + lockDir + ": " +
                                std::strerror(opened.code) + ": " + lockDirectoryAdvice(lockDir));
  }
  removeDeadTemporaries(handle);
  const std::string temporary = writeTemporary(handle);
  if (temporary.empty()) {
    const int why = errno;
    ::close(handle);
    return PlatformStatus::said(failed + "cannot write in " + dir + ": " + std::strerror(why) +
                                ": " + lockDirectoryAdvice(dir));
  }
  std::vector<std::string> taken;
  PlatformStatus linked = PlatformStatus::success();
  for (const std::string& name : lockFileNames(device)) {
    if (!(linked = linkLock(handle, dir, temporary, name, failed))) break;
    taken.push_back(name);
  }
  ::unlinkat(handle, temporary.c_str(), 0);
  if (!linked) {
    for (const std::string& name : taken) ::unlinkat(handle, name.c_str(), 0);
    ::close(handle);
    return linked;
  }
  device_ = devicePath;
  dir_ = handle;
  names_ = taken;
  paths_.clear();
  for (const std::string& name : taken) paths_.push_back(dir + "/" + name);
  gHeld.publishWith([&](HeldLocks& noted) {
    noted.dir = handle;
    (void)::fstat(handle, &noted.dirId);
    noted.count = static_cast<int>(std::min<std::size_t>(names_.size(), kMaxNames));
    for (int i = 0; i < noted.count; ++i)
      std::snprintf(noted.names[i], sizeof noted.names[i], "%s", names_[i].c_str());
  });
  return PlatformStatus::success();
}

void DeviceLock::release() {
  if (dir_ < 0) return;
  StopSignalsHeld held;
  const HeldLocks* noted = gHeld.get();
  if (noted && noted->dir == dir_) gHeld.withdraw();
  for (const std::string& name : names_) {
    const int fd = openSmallFile(name, dir_);
    if (fd < 0) continue;
    if (lockFilePid(readSmallFile(fd)) == getpid()) ::unlinkat(dir_, name.c_str(), 0);
    ::close(fd);
  }
  ::close(dir_);
  dir_ = -1;
  names_.clear();
  paths_.clear();
  device_.clear();
}

void DeviceLock::releaseForSignal() {
  const HeldLocks* held = gHeld.get();
  for (int i = 0; held && i < held->count; ++i) ::unlinkat(held->dir, held->names[i], 0);
}

}  // namespace nx
