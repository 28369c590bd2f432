#include "platform/shared_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nx {
namespace {

bool fail(std::string& error, const char* what, const std::string& path) {
  error = std::string(what) + " " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool writeByteAt(const std::string& path, long long offset, unsigned char byte,
                 std::string& error) {
  // No O_TRUNC: another channel may be writing its own byte of the same file at this moment.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(error, "cannot open", path);
  ssize_t n;
  do {
    n = ::pwrite(fd, &byte, 1, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n != 1) {
    fail(error, "cannot write", path);
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0 && errno != EINTR) return fail(error, "cannot close", path);
  return true;
}

}  // namespace nx
