#include "platform/serial/uucp_lock.h"
#include "platform/serial/lock_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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
  int count;
  char paths[kMaxNames][PATH_MAX];
};
SignalShared<HeldLocks> gHeld;

bool heldByThisProcess(const std::string& path) {
  const HeldLocks* held = gHeld.get();
  for (int i = 0; held && i < held->count; ++i)
    if (path == held->paths[i]) return true;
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

/// A lock file or /proc entry opened for reading: a link in the lock directory is not
/// followed, and a FIFO planted there cannot make the open wait. -1 with errno set.
int openSmallFile(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

/// The whole content of a small file; false when it cannot be read.
bool readSmallFile(const std::string& path, std::string& content) {
  const int fd = openSmallFile(path);
  if (fd < 0) return false;
  content = readSmallFile(fd);
  ::close(fd);
  return true;
}

bool processAlive(long pid) {
  // A process of another user answers EPERM: it is alive all the same.
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

/// Writes a temporary file holding this process's number in `dir`; its path, or "" with
/// errno set.
std::string writeTemporary(const std::string& dir) {
  std::string path = dir + "/LTMP.XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return "";
  const std::string content = lockFileContent(getpid());
  // Readable by all: other programs read the number to tell a stale lock.
  bool ok = fchmod(fd, 0644) == 0 && writeFully(fd, content, 0) == WriteEnd::Done;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    const int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
    return "";
  }
  return path;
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

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An empty temporary (a run killed between making it and writing its number) is taken for a
// dead run's once it is this old: a live run writes its number at once.
constexpr time_t kEmptyTemporaryAge = 60;

/// Removes the temporaries ("LTMP.*") in `dir` of processes that are gone: a run killed while
/// it took the lock leaves its own behind. A temporary that names a living process, this one
/// included, or that is empty and new, may be a run's that is taking the lock right now: kept.
void removeDeadTemporaries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const time_t now = ::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, "LTMP.", 5) != 0) continue;
    const std::string path = dir + "/" + e->d_name;
    const int fd = openSmallFile(path);
    if (fd < 0) continue;
    struct stat opened {}, named {};
    const long pid = lockFilePid(readSmallFile(fd));
    const bool known = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    const bool dead = pid > 0 ? !processAlive(pid)
                              : known && opened.st_size == 0 && now - opened.st_mtime > kEmptyTemporaryAge;
    // Only while the name still is the file just read: never one made since under it.
    if (known && dead && ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named))
      ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

/// Links `temporary` to the lock file `name`, taking over a stale one; a failure says why,
/// after `failed`.
PlatformStatus linkLock(const std::string& temporary, const std::string& name,
                        const std::string& failed) {
  if (heldByThisProcess(name))
    return PlatformStatus::said(failed + "held by " + describeProcess(getpid()));
  const long long giveUpAt = monotonicMicros() + kTakeoverPatienceMicros;
  while (monotonicMicros() < giveUpAt) {
    if (::link(temporary.c_str(), name.c_str()) == 0) return PlatformStatus::success();
    if (errno != EEXIST)
      return PlatformStatus::said(failed + "cannot create " + name + ": " + std::strerror(errno));
    const int fd = openSmallFile(name);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // let go of meanwhile: try again
      return PlatformStatus::said(failed + "cannot read " + name + ": " + std::strerror(errno));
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
      takeOver = ::fstat(fd, &stale) == 0 && ::lstat(name.c_str(), &named) == 0 &&
                 sameFile(stale, named);
      if (takeOver && ::unlink(name.c_str()) != 0 && errno != ENOENT) {
        PlatformStatus failure = PlatformStatus::said(
            failed + "cannot remove the stale lock file " + name + ": " + std::strerror(errno));
        ::close(fd);
        return failure;
      }
      if (takeOver && ::link(temporary.c_str(), name.c_str()) == 0) {
        ::close(fd);
        return PlatformStatus::success();
      }
    } else {
      const timespec wait{0, kTakeoverWaitNanos};
      nanosleep(&wait, nullptr);
    }
    ::close(fd);
  }
  return PlatformStatus::said(failed + "its lock file " + name + " keeps changing");
}

}  // namespace

PlatformStatus DeviceLock::acquire(const std::string& lockDir, const std::string& devicePath) {
  release();
  // A stop finds the lock either not taken or taken and noted for its removal: never a lock
  // file, or the temporary one, made but not yet known to the stop-signal path.
  StopSignalsHeld held;
  // The lock names the device itself, as a getty on it names it, whatever link led here.
  std::string device = devicePath;
  if (char* real = realpath(devicePath.c_str(), nullptr)) {
    device = real;
    std::free(real);
  }
  const std::string failed = "cannot lock " + devicePath + ": ";
  // The lock directory as the run's own links lead to it; used by that path from here on.
  // One that cannot be reached at all is said below, as one that cannot be written.
  std::string dir;
  if (PlatformStatus reached = resolveOwnDirectory(lockDir, dir); !reached) {
    if (reached.code == EPERM) return PlatformStatus::said(failed + reached.message);
    dir = lockDir;
  }
  removeDeadTemporaries(dir);
  const std::string temporary = writeTemporary(dir);
  if (temporary.empty()) {
    const int why = errno;
    return PlatformStatus::said(failed + "cannot write in " + dir + ": " + std::strerror(why) +
                                ": " + lockDirectoryAdvice(dir));
  }
  std::vector<std::string> taken;
  PlatformStatus linked = PlatformStatus::success();
  for (const std::string& name : lockFileNames(device)) {
    const std::string path = dir + "/" + name;
    if (!(linked = linkLock(temporary, path, failed))) break;
    taken.push_back(path);
  }
  ::unlink(temporary.c_str());
  if (!linked) {
    for (const std::string& path : taken) ::unlink(path.c_str());
    return linked;
  }
  device_ = devicePath;
  paths_ = taken;
  gHeld.publishWith([&](HeldLocks& noted) {
    noted.count = static_cast<int>(std::min<std::size_t>(paths_.size(), kMaxNames));
    for (int i = 0; i < noted.count; ++i)
      std::snprintf(noted.paths[i], PATH_MAX, "%s", paths_[i].c_str());
  });
  return PlatformStatus::success();
}

void DeviceLock::release() {
  if (paths_.empty()) return;
  StopSignalsHeld held;
  const HeldLocks* noted = gHeld.get();
  if (noted && noted->count > 0 && paths_.front() == noted->paths[0]) gHeld.withdraw();
  for (const std::string& path : paths_) {
    std::string content;
    if (readSmallFile(path, content) && lockFilePid(content) == getpid()) ::unlink(path.c_str());
  }
  paths_.clear();
  device_.clear();
}

void DeviceLock::releaseForSignal() {
  const HeldLocks* held = gHeld.get();
  for (int i = 0; held && i < held->count; ++i) ::unlink(held->paths[i]);
}

}  // namespace nx
