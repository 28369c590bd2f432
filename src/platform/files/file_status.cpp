/*
 * Builds the failure values of file operations: a message in one common shape or a ready-made one,
 * with an errno code where one applies.
 */
#include "platform/files/file_status.h"

#include <cerrno>
#include <cstring>

namespace nx {

FileStatus FileStatus::fromErrno(std::string_view verb, std::string_view path) {
  // Saved first, because building the message may itself change errno.
  const int code = errno;
  FileStatus s = failure(verb, path, std::strerror(code));
  s.code = code;
  return s;
}

FileStatus FileStatus::failure(std::string_view verb, std::string_view path,
                               std::string_view reason) {
  FileStatus s;
  s.ok = false;
  s.message.append(verb).append(" ").append(path).append(": ").append(reason);
  return s;
}

FileStatus FileStatus::refused(std::string message) {
  FileStatus s;
  s.ok = false;
  s.message = std::move(message);
  s.code = EPERM;
  return s;
}

}  // namespace nx
