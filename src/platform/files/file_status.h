#pragma once
#include <string>
#include <string_view>

namespace nx {

/// How a file operation went: ok, or a message that names the operation, the file and the
/// reason ("cannot create LOCAL.1: No space left on device"). Every file operation of the run
/// answers with one; the caller decides what a failure means.
struct FileStatus {
  bool ok = true;
  std::string message;
  int code = 0;  // the errno value behind a failure, 0 when there is none

  explicit operator bool() const { return ok; }
  static FileStatus success() { return {}; }
  /// A failure of `verb` on `path` for the reason errno gives now.
  static FileStatus fromErrno(std::string_view verb, std::string_view path);
  /// A failure of `verb` on `path` for a reason of the caller's own.
  static FileStatus failure(std::string_view verb, std::string_view path, std::string_view reason);
  /// A name the file layer will not open, and why, in one message of its own ("LOCAL.1 is a
  /// link owned by user 1001: refused"); its code is EPERM.
  static FileStatus refused(std::string message);
};

}  // namespace nx
