#pragma once
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace nx {

/// How the platform reports what it could not do: ok, or one line that names the operation,
/// what it worked on and the reason ("cannot create LOCAL.1: No space left on device", "cannot
/// lock /dev/ttyUSB0: held by process 812"), with the errno value behind it. Files and locks
/// answer with one; the serial line throws it (PlatformError). The platform only reports: the
/// run decides what a failure means (core/files.h). Drawing on the console is never a failure
/// (see Console).
struct PlatformStatus {
  bool ok = true;
  std::string message;
  int code = 0;  // the errno value behind a failure, 0 when there is none
  /// The environment variable whose value the failure is about ("NIMBORAX_PHONE"), or "".
  std::string variable;

  explicit operator bool() const { return ok; }
  static PlatformStatus success() { return {}; }
  /// A failure of `verb` ("cannot open") on `what` for the reason errno gives now.
  static PlatformStatus fromErrno(std::string_view verb, std::string_view what);
  /// A failure of `verb` on `what` for a reason of the caller's own.
  static PlatformStatus failure(std::string_view verb, std::string_view what,
                                std::string_view reason);
  /// A name the file layer will not open, and why, in one message of its own ("LOCAL.1 is a
  /// link owned by user 1001: refused"); its code is EPERM.
  static PlatformStatus refused(std::string message);
  /// A failure whose whole line says what stands in the way ("/dev/null is not a serial
  /// device"), with the errno value behind it where there is one.
  static PlatformStatus said(std::string message, int code = 0);
  /// A value of the environment variable `name` that the program cannot take, and why.
  static PlatformStatus badVariable(std::string_view name, std::string message);
};

/// A failed PlatformStatus thrown, where an operation of a seam answers with none (the serial
/// line). `what()` is its message.
struct PlatformError : std::runtime_error {
  explicit PlatformError(PlatformStatus failure)
      : std::runtime_error(failure.message), status(std::move(failure)) {}
  /// A failure said in a whole line of its own (PlatformStatus::said).
  explicit PlatformError(std::string message)
      : PlatformError(PlatformStatus::said(std::move(message))) {}
  PlatformStatus status;
};

}  // namespace nx
