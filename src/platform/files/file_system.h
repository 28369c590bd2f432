#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace nx {

// Every file operation of the run answers with a PlatformStatus ("cannot create LOCAL.1: No
// space left on device"); the caller decides what a failure means.

/// One open file. Closed by its destructor when close() was not called; every operation on a
/// file that is not open fails with a message.
class File {
 public:
  enum class Mode {
    Read,            // existing file, reading only
    ReadOrCreate,    // reading only; a missing file is created empty (the host's record file)
    Update,          // reading and writing, never truncated; a missing file is created empty
    Replace,         // created, or emptied when it exists
    Append,          // writing at the end, each write whole; a missing file is created
    CreateExclusive  // created; fails when a file of that name exists
  };

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  /// Opens `path` in `mode` into this object (closing what it held before).
  PlatformStatus open(const std::string& path, Mode mode);
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  /// Up to `size` bytes from the current position into `data`; `got` is 0 at the end.
  PlatformStatus read(void* data, std::size_t size, std::size_t& got);
  /// Up to `size` bytes from `offset`, the position unchanged; `got` is short at the end.
  PlatformStatus readAt(long long offset, void* data, std::size_t size, std::size_t& got);
  /// All of `bytes` at the current position (short writes and interrupted writes continue).
  PlatformStatus write(std::string_view bytes);
  /// All of `bytes` at `offset`, the position unchanged. A file shorter than the offset grows
  /// and the gap reads back as zeros.
  PlatformStatus writeAt(long long offset, std::string_view bytes);
  /// Cuts or extends the file to `length` bytes.
  PlatformStatus truncate(long long length);
  /// The file's length in bytes.
  PlatformStatus size(long long& length);
  /// Puts the file's bytes on the disk before returning.
  PlatformStatus sync();
  /// Closes the file; a deferred write error shows here.
  PlatformStatus close();

 private:
  int fd_ = -1;
  std::string path_;
};

/// Removes the file `path`. A missing file is a failure ("No such file or directory").
PlatformStatus removeFile(const std::string& path);
/// Gives the file `from` the name `to` in one step, replacing a file of that name: at every
/// moment `to` names either the old file or the new one.
PlatformStatus renameFile(const std::string& from, const std::string& to);

/// The work file of `target` for this process: "~<pid>.<name>" in the target's directory, so
/// that a rename puts it in place in one step, it never looks like a report (no report name
/// starts with "~"), and no other process uses the same name.
std::string workFileName(const std::string& target);

/// A file that receives the new content of `target` and then replaces it in one rename.
/// create() makes the file exclusively (a leftover of a dead process that had this process's
/// number is removed first); commit() puts the bytes on the disk, renames the file over the
/// target and syncs the directory. A work file not committed is removed by the destructor,
/// and by a stop signal (removeWorkFilesForSignal), so no end the process lives through
/// leaves one behind. Usage:
///   WorkFile work(report);  if (auto s = work.create(); !s) fail(s);
///   work.file().write(...); ...;  if (auto s = work.commit(); !s) fail(s);
class WorkFile {
 public:
  explicit WorkFile(std::string target);
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile();

  PlatformStatus create();
  File& file() { return file_; }
  const std::string& name() const { return name_; }
  const std::string& target() const { return target_; }
  /// sync, close, rename over the target, sync the directory. On failure the work file is
  /// removed and the target keeps what it held.
  PlatformStatus commit();
  /// Closes and removes the work file now (nothing when it is not there).
  void discard();

 private:
  std::string target_;
  std::string name_;
  File file_;
  int slot_ = -1;  // its place among the names a stop signal removes
};

/// Removes every work file not yet committed; async-signal-safe, for the stop-signal path.
void removeWorkFilesForSignal();

/// Removes the work files that dead processes left in `dir` ("~<digits>.<name>"). Only for a
/// process that holds the directory's lock: then no live run can own one. `removed` counts them.
PlatformStatus removeLeftoverWorkFiles(const std::string& dir, int& removed);

/// Writes one byte at `offset` of the file `path`, never truncating it; nothing else of the file
/// is read or written, so several processes can each keep their own byte of one file. A
/// missing file is made in full beside its name and linked into place, so that no failure
/// (a full disk) leaves it shorter than the written byte needs; a gap reads back as zeros.
PlatformStatus writeByteAt(const std::string& path, long long offset, unsigned char byte);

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

/// The command-line arguments of process `pid` after its program name, joined by blanks ("" when
/// they cannot be read).
std::string processArguments(long pid);

}  // namespace nx
