#include "platform/files/work_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace nx {
namespace {

// Where a path's directory and its last name part meet: "a/b/C" gives "a/b/" and "C".
std::size_t nameStart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string directoryOf(const std::string& path) {
  const std::size_t start = nameStart(path);
  return start == 0 ? "." : path.substr(0, start);
}

PlatformStatus syncDirectory(const std::string& dir) {
  const FileIdentity identity(Rights::DirectoryOwner);
  if (!identity.status()) return identity.status();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PlatformStatus::fromErrno("cannot open directory", dir);
  // Some file systems cannot sync a directory; the rename itself is done all the same.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  PlatformStatus status = ok ? PlatformStatus::success() : PlatformStatus::fromErrno("cannot sync directory", dir);
  ::close(fd);
  return status;
}

// "~<digits>." starts every work file name.
bool isWorkFileName(const char* name) {
  if (name[0] != '~' || name[1] < '0' || name[1] > '9') return false;
  const char* p = name + 1;
  while (*p >= '0' && *p <= '9') ++p;
  return *p == '.' && p[1] != '\0';
}

}  // namespace

std::string workFileName(const std::string& target) {
  const std::size_t start = nameStart(target);
  return target.substr(0, start) + "~" + std::to_string(::getpid()) + "." + target.substr(start);
}

WorkFile::WorkFile(std::string target)
    : target_(std::move(target)), name_(workFileName(target_)) {}

WorkFile::~WorkFile() { discard(); }

// Each step below is the directory owner's; one switch of identity serves all of a step.
PlatformStatus WorkFile::create() {
  const FileIdentity identity(Rights::DirectoryOwner);
  discard();
  // Named before it exists, so that a stop signal at any moment after can remove it.
  onStop_.take(name_);
  made_ = true;
  PlatformStatus s = file_.open(name_, File::Mode::CreateExclusive);
  if (!s && s.code == EEXIST) {
    // Only a dead process with this process's number can have left a file of this name.
    if (s = removeFile(name_); s || s.code == ENOENT)
      s = file_.open(name_, File::Mode::CreateExclusive);
  }
  if (!s) {
    made_ = false;
    onStop_.letGo();
    return s;
  }
  file_.writeBackAsWritten();
  return s;
}

PlatformStatus WorkFile::commit() {
  const FileIdentity identity(Rights::DirectoryOwner);
  PlatformStatus s = file_.sync();
  PlatformStatus closed = file_.close();
  if (s) s = closed;
  if (s) s = renameFile(name_, target_);
  if (!s) {
    discard();
    return s;
  }
  made_ = false;
  onStop_.letGo();
  return syncDirectory(directoryOf(target_));
}

void WorkFile::discard() {
  (void)file_.close();
  if (made_) (void)removeFile(name_);
  made_ = false;
  onStop_.letGo();
}

PlatformStatus removeLeftoverWorkFiles(const std::string& dir, int& removed) {
  removed = 0;
  const FileIdentity identity(Rights::DirectoryOwner);
  if (!identity.status()) return identity.status();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return PlatformStatus::fromErrno("cannot read directory", dir);
  const std::string prefix = dir == "." ? "" : dir + "/";
  PlatformStatus status;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    if (!isWorkFileName(e->d_name)) continue;
    const std::string path = prefix + e->d_name;
    if (::unlink(path.c_str()) == 0) {
      ++removed;
    } else if (errno != ENOENT && status) {
      status = PlatformStatus::fromErrno("cannot delete", path);
    }
  }
  ::closedir(d);
  return status;
}

}  // namespace nx
