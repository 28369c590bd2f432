#pragma once
#include <string>

namespace nx {

/// The keyboard, read without waiting.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// One pending key: "" when none, one character, or two ("\0" and a scan code) for an
  /// extended key such as an arrow or function key. ESC alone is "\x1b".
  virtual std::string pendingKey() = 0;
  /// The stop signal the process has received and not yet acted on ("SIGTERM", "SIGHUP",
  /// "SIGINT", "SIGQUIT", Ctrl-C typed being SIGINT); "" for none. Never waits.
  virtual std::string stopRequest() { return ""; }
};

}  // namespace nx
