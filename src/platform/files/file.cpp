/*
 * Wraps one POSIX file descriptor and turns system call failures into a PlatformStatus that
 * carries the path. open() comes first: it maps the mode to flags, opens through openGuarded and,
 * for most modes, checks the owner of the opened descriptor before keeping it. The other
 * operations share that descriptor, and -1 in it means not open, which they report as a failure,
 * except close(), which then succeeds. read() and write() move the file position, while readAt()
 * and writeAt() leave it alone. Removing and renaming work on names alone and need no open file.
 */
#include "platform/files/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/guarded_open.h"
#include "platform/system/full_write.h"

namespace nx {
namespace {

// How much a file written back as it is written gathers before its bytes go on to the disk.
constexpr long long kWriteBackEvery = 512 * 1024;

}  // namespace

// The source is left at -1, so exactly one of the two objects closes the descriptor.
File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), writeBack_(other.writeBack_),
      written_(other.written_), writtenBack_(other.writtenBack_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  // Without this test, assigning a file to itself would close its own descriptor and then mark it
  // as not open.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    writeBack_ = other.writeBack_;
    written_ = other.written_;
    writtenBack_ = other.writtenBack_;
    other.fd_ = -1;
  }
  return *this;
}

// The result of this close is dropped, so a caller that must learn of a deferred write error calls
// close() itself.
File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

PlatformStatus File::open(const std::string& path, Mode mode, Rights rights) {
  // The earlier file goes first, so a failed open leaves the object not open rather than still on
  // the old file. The path is stored even then, and later failure messages name it.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_ = path;
  writeBack_ = false;
  written_ = writtenBack_ = 0;
  int flags = 0;
  mode_t permissions = 0666;
  FileKinds kinds = FileKinds::RegularOnly;
  const char* verb = "cannot open";
  switch (mode) {
    case Mode::Read:
    case Mode::Input: flags = O_RDONLY; break;
    case Mode::ReadOrCreate: flags = O_RDONLY | O_CREAT; break;
    case Mode::Update: flags = O_RDWR | O_CREAT; break;
    case Mode::Replace: flags = O_WRONLY | O_CREAT | O_TRUNC; verb = "cannot create"; break;
    case Mode::Append: flags = O_WRONLY | O_CREAT | O_APPEND; break;
    // O_NONBLOCK makes a full pipe answer EAGAIN instead of holding the process, which is what
    // writeSome() stops on.
    case Mode::AppendPrivate:
      flags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK;
      kinds = FileKinds::Any;
      permissions = 0600;
      break;
    case Mode::CreateExclusive: flags = O_RDWR | O_CREAT | O_EXCL; verb = "cannot create"; break;
  }
  PlatformStatus status;
  fd_ = openGuarded(path, flags, permissions, kinds, verb, status, rights);
  if (fd_ < 0) return status;
  // What the run reads to steer it, and what it writes into, must be of someone it acts for.
  // A new file (CreateExclusive) is this process's own; the trace judges its own owner, more
  // strictly (the run's user alone).
  if (mode == Mode::Input || mode == Mode::ReadOrCreate)
    status = refuseForeignInput(fd_, path);
  else if (mode == Mode::Update || mode == Mode::Replace || mode == Mode::Append)
    status = refuseForeignOutput(fd_, path, rights);
  // The owner is judged on the open descriptor, not on the name, so a name replaced in between
  // cannot swap the file. Mode::Read passes through neither check.
  if (!status) {
    ::close(fd_);
    fd_ = -1;
  }
  return status;
}

// One successful read call is enough here: got may be below size before the end of the file, and
// for a nonzero size only 0 means the end.
PlatformStatus File::read(void* data, std::size_t size, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return PlatformStatus::failure("cannot read", path_, "not open");
  ssize_t n;
  do {
    n = ::read(fd_, data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return PlatformStatus::fromErrno("cannot read", path_);
  got = static_cast<std::size_t>(n);
  return PlatformStatus::success();
}

// Loops until size bytes are there or the file ends, so a short got with success means the end was
// reached. After a failure got still counts the bytes read before it.
PlatformStatus File::readAt(long long offset, void* data, std::size_t size, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return PlatformStatus::failure("cannot read", path_, "not open");
  auto* bytes = static_cast<char*>(data);
  while (got < size) {
    const ssize_t n = ::pread(fd_, bytes + got, size - got, static_cast<off_t>(offset) + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PlatformStatus::fromErrno("cannot read", path_);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return PlatformStatus::success();
}

// After a failure part of the bytes may already be in the file, and written_ does not count them.
PlatformStatus File::write(std::string_view bytes) {
  if (fd_ < 0) return PlatformStatus::failure("cannot write", path_, "not open");
  // A file on disk never blocks: no stall is waited for.
  if (writeFully(fd_, bytes, 0) != WriteEnd::Done) return PlatformStatus::fromErrno("cannot write", path_);
  written_ += static_cast<long long>(bytes.size());
  // The two counts double as file offsets, so they fit a file that write() fills from offset 0.
  // With writes of 200000 bytes, the third brings the total to 600000, past 524288, and bytes 0 to
  // 599999 are started; the next start comes once 524288 more have gathered.
  if (writeBack_ && written_ - writtenBack_ >= kWriteBackEvery) {
    // Only starts the disk's writes: a failure among them shows at the sync.
    ::sync_file_range(fd_, writtenBack_, written_ - writtenBack_, SYNC_FILE_RANGE_WRITE);
    writtenBack_ = written_;
  }
  return PlatformStatus::success();
}

PlatformStatus File::writeSome(std::string_view bytes, std::size_t& written) {
  written = 0;
  if (fd_ < 0) return PlatformStatus::failure("cannot write", path_, "not open");
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // No room now is a success with written short; the caller keeps the rest.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) return PlatformStatus::fromErrno("cannot write", path_);
    written += static_cast<std::size_t>(n);
  }
  return PlatformStatus::success();
}

PlatformStatus File::writeAt(long long offset, std::string_view bytes) {
  if (fd_ < 0) return PlatformStatus::failure("cannot write", path_, "not open");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PlatformStatus::fromErrno("cannot write", path_);
    done += static_cast<std::size_t>(n);
  }
  return PlatformStatus::success();
}

PlatformStatus File::truncate(long long length) {
  if (fd_ < 0) return PlatformStatus::failure("cannot truncate", path_, "not open");
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(length));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return PlatformStatus::fromErrno("cannot truncate", path_);
  return PlatformStatus::success();
}

PlatformStatus File::size(long long& length) {
  length = 0;
  if (fd_ < 0) return PlatformStatus::failure("cannot read the length of", path_, "not open");
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return PlatformStatus::fromErrno("cannot read the length of", path_);
  length = st.st_size;
  return PlatformStatus::success();
}

PlatformStatus File::hasHoles(bool& holes) {
  holes = false;
  const char* verb = "cannot read the layout of";
  if (fd_ < 0) return PlatformStatus::failure(verb, path_, "not open");
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return PlatformStatus::fromErrno(verb, path_);
  // An empty file has to leave here, because SEEK_HOLE at offset 0 of it fails with ENXIO.
  if (st.st_size == 0) return PlatformStatus::success();
  // A file system that keeps no holes gives the end of the file as the first hole; one that
  // cannot tell is taken to have none.
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  // This seek moves the file position, so the one saved above is put back below before the result
  // counts.
  const off_t hole = ::lseek(fd_, 0, SEEK_HOLE);
  if (hole < 0 && (errno == EINVAL || errno == ENOTSUP || errno == ENOSYS))
    return PlatformStatus::success();
  if (at < 0 || hole < 0 || ::lseek(fd_, at, SEEK_SET) < 0)
    return PlatformStatus::fromErrno(verb, path_);
  // In a file of 8192 bytes, a first hole at 4096 gives true; a first hole at 8192 is just the end
  // and gives false.
  holes = hole < st.st_size;
  return PlatformStatus::success();
}

PlatformStatus File::owner(long& uid, unsigned& permissions) {
  uid = -1;
  permissions = 0;
  if (fd_ < 0) return PlatformStatus::failure("cannot read the owner of", path_, "not open");
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return PlatformStatus::fromErrno("cannot read the owner of", path_);
  uid = static_cast<long>(st.st_uid);
  // The mask drops the file type bits: 0100644 becomes 0644.
  permissions = st.st_mode & 07777;
  return PlatformStatus::success();
}

PlatformStatus File::sync() {
  if (fd_ < 0) return PlatformStatus::failure("cannot sync", path_, "not open");
  int r;
  do {
    r = ::fsync(fd_);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return PlatformStatus::fromErrno("cannot write", path_);
  return PlatformStatus::success();
}

PlatformStatus File::close() {
  if (fd_ < 0) return PlatformStatus::success();
  const int fd = fd_;
  // Cleared before the close, so that neither the destructor nor a second close() closes a number
  // the system may have given to another file by then.
  fd_ = -1;
  // After EINTR the descriptor is gone all the same on Linux; only other errors count.
  if (::close(fd) != 0 && errno != EINTR) return PlatformStatus::fromErrno("cannot write", path_);
  return PlatformStatus::success();
}

PlatformStatus removeFile(const std::string& path) {
  const FileIdentity identity(Rights::DirectoryOwner);
  if (!identity.status()) return identity.status();
  if (::unlink(path.c_str()) != 0) return PlatformStatus::fromErrno("cannot delete", path);
  return PlatformStatus::success();
}

// Both names must lie on one file system, since rename() does not copy between two and fails with
// EXDEV.
PlatformStatus renameFile(const std::string& from, const std::string& to) {
  const FileIdentity identity(Rights::DirectoryOwner);
  if (!identity.status()) return identity.status();
  if (::rename(from.c_str(), to.c_str()) != 0)
    return PlatformStatus::fromErrno("cannot rename " + from + " to", to);
  return PlatformStatus::success();
}

}  // namespace nx
