/*
 * Builds failed statuses either from a verb, a subject and a reason, or from a whole line passed
 * through said; the other makers then add an errno value or a variable name to the result.
 */
#include "platform/system/failure.h"

#include <cerrno>
#include <cstring>

namespace nx {

PlatformStatus PlatformStatus::fromErrno(std::string_view verb, std::string_view what) {
  // errno is copied first, since strerror and the string building may change it before it is
  // stored.
  const int code = errno;
  PlatformStatus s = failure(verb, what, std::strerror(code));
  s.code = code;
  return s;
}

PlatformStatus PlatformStatus::failure(std::string_view verb, std::string_view what,
                                       std::string_view reason) {
  PlatformStatus s;
  s.ok = false;
  s.message.append(verb).append(" ").append(what).append(": ").append(reason);
  return s;
}

PlatformStatus PlatformStatus::refused(std::string message) {
  return said(std::move(message), EPERM);
}

PlatformStatus PlatformStatus::said(std::string message, int code) {
  PlatformStatus s;
  s.ok = false;
  s.message = std::move(message);
  s.code = code;
  return s;
}

PlatformStatus PlatformStatus::badVariable(std::string_view name, std::string message) {
  PlatformStatus s = said(std::move(message));
  s.variable = std::string(name);
  return s;
}

}  // namespace nx
