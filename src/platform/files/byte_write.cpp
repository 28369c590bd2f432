#include "platform/files/byte_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files/guarded_open.h"
#include "platform/files/owner_rights.h"
#include "platform/files/work_file.h"

namespace nx {
namespace {

// True when `path` names anything, a dangling symbolic link too.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

enum class Made { Linked, Taken, Unsupported, Failed };

// Makes the file whole as a file without a name and then gives it `path`, so that a failed
// write never leaves it behind too short, and the file never has a second name for a moment
// (as a named work file linked into place would: another channel opening it then would find
// a hard link). Taken when another channel made the file meanwhile; Unsupported where the
// file system makes no nameless files.
Made makeWhole(const std::string& path, long long offset, std::string_view one,
               PlatformStatus& status) {
  const int fd = ::open(directoryOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Made::Unsupported;
    status = PlatformStatus::fromErrno("cannot write", path);
    return Made::Failed;
  }
  Made made = Made::Failed;
  ssize_t n;
  do {
    n = ::pwrite(fd, one.data(), one.size(), static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(one.size()) || ::fsync(fd) != 0) {
    status = PlatformStatus::failure("cannot write", path, std::strerror(n < 0 ? errno : ENOSPC));
  } else {
    // The name through the descriptor's own entry: a link needs no capability that way.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
      made = Made::Linked;
    else if (errno == EEXIST)
      made = Made::Taken;
    else
      status = PlatformStatus::fromErrno("cannot create", path);
  }
  ::close(fd);
  return made;
}

}  // namespace

PlatformStatus writeByteAt(const std::string& path, long long offset, unsigned char byte) {
  const std::string_view one(reinterpret_cast<const char*>(&byte), 1);
  // The look, the link and the open below, all with the directory owner's rights.
  const FileIdentity identity(Rights::DirectoryOwner);
  if (!identity.status()) return identity.status();
  if (!exists(path)) {
    PlatformStatus made;
    switch (makeWhole(path, offset, one, made)) {
      case Made::Linked: return PlatformStatus::success();
      case Made::Failed: return made;
      case Made::Taken:
      case Made::Unsupported: break;
    }
  }
  if (!exists(path)) {
    // Where no nameless file can be made, the file is made whole under another name first and
    // then linked into place. link() never replaces: when another channel made the file
    // meanwhile, that file is written.
    WorkFile work(path);
    PlatformStatus s = work.create();
    if (s) s = work.file().writeAt(offset, one);
    if (s) s = work.file().sync();
    if (!s) return PlatformStatus::failure("cannot write", path, std::strerror(s.code));
    if (::link(work.name().c_str(), path.c_str()) == 0) return PlatformStatus::success();
    if (errno != EEXIST) return PlatformStatus::fromErrno("cannot create", path);
  }
  // No O_TRUNC: another channel may be writing its own byte of the same file at this moment.
  // A write that fails leaves the file's length as it was.
  File file;
  PlatformStatus s = file.open(path, File::Mode::Update);
  if (s) s = file.writeAt(offset, one);
  PlatformStatus closed = file.close();
  return s ? closed : s;
}

PlatformStatus byteWriteProbe(const std::string& path) {
  const FileIdentity identity(Rights::DirectoryOwner);
  if (!identity.status()) return identity.status();
  if (!exists(path)) return PlatformStatus::success();
  // The write's own open, O_CREAT included: a name that is there is not made by it (a link
  // to nothing is refused in the write's words), and the kernel's protected_regular judges it
  // as it judges the write. The owner of what is there is judged as the write judges it.
  PlatformStatus status;
  const int fd =
      openGuarded(path, O_RDWR | O_CREAT, 0666, FileKinds::RegularOnly, "cannot open", status);
  if (fd < 0) return status;
  status = refuseForeignOutput(fd, path, Rights::DirectoryOwner);
  ::close(fd);
  return status;
}

}  // namespace nx
