#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/owner_rights.h"
#include "platform/system/failure.h"

namespace nx {

/// One open file. Closed by its destructor when close() was not called; every operation on a
/// file that is not open fails with a message. Every mode opens by the rules of
/// platform/files/guarded_open.h: links only where their owner is trusted, a missing file
/// created where its name stands, and (but for AppendPrivate) only a regular file; with the
/// directory owner's rights unless told otherwise (platform/files/owner_rights.h). A file with
/// a second name where others than the directory's owner may write, a file on /proc or /sys,
/// and a file to be written that belongs to someone the run does not act for are refused
/// (code EPERM).
class File {
 public:
  enum class Mode {
    Read,            // existing file, reading only
    Input,           // as Read, for a file that steers the run: refused when it belongs to
                     // neither root, the run's user nor the directory's owner
    ReadOrCreate,    // as Input; a missing file is created empty (the host's record file)
    Update,          // reading and writing, never truncated; a missing file is created empty
    Replace,         // created, or emptied when it exists
    Append,          // writing at the end, each write whole; a missing file is created
                     // (the run log: a regular file, never a FIFO that could hold a write)
    AppendPrivate,   // as Append, a missing file created readable by its owner alone, and a
                     // FIFO or a terminal taken too: writes never wait (see writeSome)
    CreateExclusive  // created; fails when a file of that name exists
  };

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  /// Opens `path` in `mode` into this object (closing what it held before).
  PlatformStatus open(const std::string& path, Mode mode,
                      Rights rights = Rights::DirectoryOwner);
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  /// Up to `size` bytes from the current position into `data`; `got` is 0 at the end.
  PlatformStatus read(void* data, std::size_t size, std::size_t& got);
  /// Up to `size` bytes from `offset`, the position unchanged; `got` is short at the end.
  PlatformStatus readAt(long long offset, void* data, std::size_t size, std::size_t& got);
  /// All of `bytes` at the current position (short writes and interrupted writes continue).
  PlatformStatus write(std::string_view bytes);
  /// As much of `bytes` as the file takes without waiting (a pipe without room takes less,
  /// or nothing): `written` says how much. For a file opened AppendPrivate.
  PlatformStatus writeSome(std::string_view bytes, std::size_t& written);
  /// All of `bytes` at `offset`, the position unchanged. A file shorter than the offset grows
  /// and the gap reads back as zeros.
  PlatformStatus writeAt(long long offset, std::string_view bytes);
  /// Cuts or extends the file to `length` bytes.
  PlatformStatus truncate(long long length);
  /// The file's length in bytes.
  PlatformStatus size(long long& length);
  /// Whether the file has a hole: a part that no disk block holds (made by a write or a
  /// truncate past its end), which reads back as zeros however large. The position is kept.
  PlatformStatus hasHoles(bool& holes);
  /// The user who owns the file and its permission bits (0644).
  PlatformStatus owner(long& uid, unsigned& permissions);
  /// From now on, every few hundred kilobytes that write() adds are sent on their way to the
  /// disk at once, without waiting for them: a file that is synced once it is whole (a work
  /// file) then waits at its sync for its last part alone.
  void writeBackAsWritten() { writeBack_ = true; }
  /// Puts the file's bytes on the disk before returning.
  PlatformStatus sync();
  /// Closes the file; a deferred write error shows here.
  PlatformStatus close();

 private:
  int fd_ = -1;
  std::string path_;
  bool writeBack_ = false;
  long long written_ = 0;     // bytes write() has added since the open
  long long writtenBack_ = 0;  // of those, the ones already sent on to the disk
};

/// Removes the file `path`, with the directory owner's rights. A missing file is a failure ("No such file or directory").
PlatformStatus removeFile(const std::string& path);
/// Gives the file `from` the name `to` in one step (the directory owner's rights), replacing a file of that name: at every
/// moment `to` names either the old file or the new one. A link at `to` is replaced, never
/// followed.
PlatformStatus renameFile(const std::string& from, const std::string& to);

}  // namespace nx
