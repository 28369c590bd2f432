#pragma once
#include <string>
#include <string_view>

namespace nx {

// UUCP lock files, the convention by which the programs of a Unix host (gettys such as
// mgetty, cu, minicom) share a serial device: a file "LCK..<device>" in the lock directory
// holds the process number of the program that has the device.

/// The lock directory named by NIMBORAX_LOCK_DIR's value (`value` null when it is not set):
/// /var/lock without it, "" when it is "none" (no lock files), else the absolute path it
/// holds. False, with `error` saying what to set, for any other value.
bool lockDirectoryFor(const char* value, std::string& dir, std::string& error);

/// The lock file's name for a device path: "LCK.." and the last part of the path, as cu,
/// minicom and mgetty name it (/dev/ttyS0 gives LCK..ttyS0, /dev/pts/3 gives LCK..3).
std::string lockFileName(std::string_view devicePath);

/// What a lock file holds, in the HDB form: the process number right-aligned in ten
/// characters, then a newline.
std::string lockFileContent(long pid);

/// The process number a lock file names: the HDB text (blanks, digits, a line end) or the
/// older 4-byte binary form; 0 when it names none.
long lockFilePid(std::string_view content);

/// One device's lock file, held from acquire until release (or the end of the object).
class DeviceLock {
 public:
  DeviceLock() = default;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock() { release(); }

  /// Creates the lock file of `devicePath` (symbolic links followed to the device itself) in
  /// `dir`, atomically: a temporary file there, linked to the lock's name. A lock file whose
  /// process is gone is stale: it is removed and the link tried once more. False, with
  /// `error` naming the device and the reason, when a living process holds the lock (its
  /// number and, where readable, its program name) or the directory cannot be written.
  bool acquire(const std::string& dir, const std::string& devicePath, std::string& error);
  /// Removes the lock file if it still names this process. Does nothing when none is held.
  void release();
  /// The device this lock was acquired for ("" when none is held).
  const std::string& device() const { return device_; }
  /// The lock file's path ("" when none is held).
  const std::string& path() const { return path_; }

  /// Async-signal-safe: removes the lock file this process holds, if any, on a stop signal.
  static void releaseForSignal();

 private:
  std::string device_;
  std::string path_;
};

}  // namespace nx
