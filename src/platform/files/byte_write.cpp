#include "platform/files/byte_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files/work_file.h"

namespace nx {
namespace {

// True when `path` names anything, a dangling symbolic link too.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

PlatformStatus writeByteAt(const std::string& path, long long offset, unsigned char byte) {
  const std::string_view one(reinterpret_cast<const char*>(&byte), 1);
  // The look, the link and the open below, all with the directory owner's rights.
  const FileIdentity identity(Rights::DirectoryOwner);
  if (!identity.status()) return identity.status();
  if (!exists(path)) {
    // The file is made whole under another name first and then linked into place, so that a
    // failed write (a full disk) never leaves it behind shorter than the byte needs. link()
    // never replaces: when another channel made the file meanwhile, that file is written.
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

}  // namespace nx
