#include "platform/files/path_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace nx {

bool pathExists(const std::string& path, Rights rights) {
  FileIdentity as(rights);
  struct stat st {};
  return as.status() && ::stat(path.c_str(), &st) == 0;
}

bool nameExists(const std::string& path, Rights rights) {
  FileIdentity as(rights);
  struct stat st {};
  return as.status() && ::lstat(path.c_str(), &st) == 0;
}

bool mayAppendTo(const std::string& path, Rights rights) {
  FileIdentity as(rights);
  if (!as.status()) return false;
  // AT_EACCESS: the identity the file layer opens with (the fsuid), not the real user.
  if (::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0)
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string dir = parent.empty() ? "." : parent.string();
  return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

PlatformStatus pathOwner(const std::string& path, long& uid, unsigned& permissions) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return PlatformStatus::fromErrno("cannot look at", path);
  uid = static_cast<long>(st.st_uid);
  permissions = static_cast<unsigned>(st.st_mode & 07777);
  return PlatformStatus::success();
}

long runUserId() { return static_cast<long>(::geteuid()); }

std::string currentDirectory() {
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  return ec ? std::string() : here;
}

}  // namespace nx
