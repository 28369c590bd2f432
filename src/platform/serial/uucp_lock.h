#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/failure.h"

namespace nx {

// UUCP lock files, the convention by which the programs of a Unix host (gettys such as
// mgetty, cu, minicom) share a serial device: a file "LCK..<device>" in the lock directory
// holds the process number of the program that has the device.

/// The lock directory when NIMBORAX_LOCK_DIR is not set.
inline constexpr const char* kDefaultLockDir = "/var/lock";

/// The lock directory named by NIMBORAX_LOCK_DIR's value (`value` null when it is not set):
/// /var/lock without it, "" when it is "none" (no lock files), else the absolute path it
/// holds. A failure saying what to set for any other value.
PlatformStatus lockDirectoryFor(const char* value, std::string& dir);

/// The lock files' names for a device path. A device right below /dev has one, "LCK.." and
/// its name (/dev/ttyS0 gives LCK..ttyS0), on which all agree. A device in a folder below
/// /dev has two, as the programs differ there: its path below /dev with '/' made '_', as
/// mgetty names it (LCK..pts_3 for /dev/pts/3), and its last name part, as cu names it
/// (LCK..3); holding both keeps each of them off the line.
std::vector<std::string> lockFileNames(std::string_view devicePath);

/// What a lock file holds, in the HDB form: the process number right-aligned in ten
/// characters, then a newline.
std::string lockFileContent(long pid);

/// The process number a lock file names: the HDB text (blanks, digits, a line end) or the
/// older 4-byte binary form; 0 when it names none.
long lockFilePid(std::string_view content);

/// The process number that the lock file at `path` names, read as a run reads it: its first
/// few hundred bytes, a link not followed, a FIFO never waited on (a lock directory such as
/// /run/lock can be written by anyone); 0 when it names none or cannot be read.
long lockFileHolder(const std::string& path);

/// The lock directory `dir` opened as a run uses it: reached only through links of the run's
/// user or root's, and fit for lock files (root's or the run user's, or the system's own
/// /run/lock or /var/lock; sticky where everyone may write it). A descriptor (close-on-exec)
/// and the directory's kernel name in `real`; or -1 with `status` saying why: a refusal (code
/// EPERM) such as "the lock directory /srv/locks belongs to user 1001: refused", or a failure
/// of the system ("cannot open directory /srv/locks: No such file or directory").
int openLockDirectory(const std::string& dir, std::string& real, PlatformStatus& status);

/// The name a device's lock files are made for: the device itself, as a getty on it names
/// it, whatever link led to it (`devicePath` as given when it cannot be resolved).
std::string lockedDevice(const std::string& devicePath);

/// Whether process `pid` lives (one of another user's too): a lock it holds is not stale.
bool processAlive(long pid);

/// "process 1234 (cu)": a lock's holder as a refusal names it, the program's name left out
/// where /proc does not tell it.
std::string describeProcess(long pid);

/// One device's lock files, held from acquire until release (or the end of the object).
class DeviceLock {
 public:
  DeviceLock() = default;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock() { release(); }

  /// Creates the lock files of `devicePath` (symbolic links followed to the device itself) in
  /// `dir`, each atomically: a temporary file there, linked to the lock's name. A lock file
  /// whose process is gone is stale: it is removed and the link tried once more, and so are
  /// the temporaries that killed runs left there. The directory is reached only through links
  /// of the run's user or root's and opened once; every lock file is made, read and removed
  /// through that handle until release. A failure naming the device and the reason, and none
  /// of them held, when a living process holds one (its number and, where readable, its
  /// program name), the directory cannot be written, a link on its way is another user's, or
  /// the directory is no place for locks: another user's (but /run/lock and /var/lock), or
  /// writable by everyone without the sticky bit.
  PlatformStatus acquire(const std::string& dir, const std::string& devicePath);
  /// Removes each lock file that still names this process. Does nothing when none is held.
  void release();
  /// The device this lock was acquired for ("" when none is held).
  const std::string& device() const { return device_; }
  /// The lock files' paths (none when none is held).
  const std::vector<std::string>& paths() const { return paths_; }

  /// Async-signal-safe: removes the lock files this process holds, if any, on a stop signal.
  static void releaseForSignal();

 private:
  std::string device_;
  int dir_ = -1;                    // the lock directory's handle while locks are held
  std::vector<std::string> names_;  // the lock files' names in it
  std::vector<std::string> paths_;
};

}  // namespace nx
