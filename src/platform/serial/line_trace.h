#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/file.h"

namespace nx {

/// A record of everything on the serial line, for a person to read: one line for every
/// chunk the serial device read and every text it handed to the device (before the write, so
/// that one that flow control holds shows at once), with the time of day and the direction,
/// and a note
/// line for what the device did besides (opened, DTR, closed). Each line is one write(2)
/// straight to the file, so it is there at once: a hang can be looked at while it hangs.
/// The file holds the call's whole traffic, log-in answers included: it is created with
/// mode 0600, and appended to when it exists and is this user's own and readable by nobody
/// else; it is opened by the rules of platform/files/guarded_open.h (no link of another user
/// followed, nothing created at the end of a link).
class LineTrace {
 public:
  enum class Direction { Sent, Received };

  LineTrace() = default;
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;
  ~LineTrace() = default;

  /// Opens `path` for appending (created 0600 when missing) and notes the start of this
  /// process's trace. False, with `error` naming the file and the reason, when it cannot or
  /// must not: "the trace T belongs to user 1001: refused", "the trace T is readable by group
  /// or others (mode 0644): refused".
  bool open(const std::string& path, std::string& error);
  void record(Direction direction, const void* bytes, std::size_t count);
  void note(std::string_view text);

 private:
  void writeLine(std::string text);
  File file_;
};

/// One trace line without its line end: the time of day ("16:30:05.123"), ">" for sent or
/// "<" for received, and the bytes in double quotes; printable ASCII stands as it is, the
/// quote and the backslash are escaped, CR, LF and tab are \r, \n and \t, every other byte
/// \xNN.
std::string traceLine(long long millisOfDay, LineTrace::Direction direction,
                      std::string_view bytes);

}  // namespace nx
