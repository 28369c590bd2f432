#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/file.h"
#include "platform/system/failure.h"

namespace nx {

/// A record of everything on the serial line, for a person to read, one line each, with the
/// time of day: every text handed to the device (">", before the write, so that one that flow
/// control holds shows at once); the received text ("<") a line at a time, a record ending
/// at a line end, before anything else is traced (a send, a note: where a wait has ended), or
/// once the line has been quiet for kQuietSeconds, its time that of its first byte; a note
/// ("-") for what the device did besides (opened, DTR, closed); and a note ("--") where each
/// step of the run begins ("-- 7 dialling"). Every line goes to the file as soon as it is
/// complete, so that a hang can be looked at while it hangs.
///
/// The trace never holds the call up: it is written without waiting, and what a reader that
/// has stopped (a FIFO) has not taken waits in a bounded buffer; lines that find it full are
/// lost, and one note, once the reader takes again, says how many.
///
/// The file holds the call's whole traffic, log-in answers included: it is created with
/// mode 0600, and appended to when it exists and is this user's own and readable by nobody
/// else; it is opened by the rules of platform/files/guarded_open.h (no link of another user
/// followed, nothing created at the end of a link).
class LineTrace {
 public:
  enum class Direction { Sent, Received };
  /// How long the line must be quiet before received text without a line end is written.
  static constexpr double kQuietSeconds = 0.5;

  LineTrace() = default;
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;
  /// Writes what is gathered, and what waits as far as the file takes it now.
  ~LineTrace();

  /// Opens `path` for appending (created 0600 when missing) and notes the start of this
  /// process's trace. A failure names the file and the reason when the trace cannot or must
  /// not be kept: "the trace T belongs to user 1001: refused", "the trace T is readable by
  /// group or others (mode 0644): refused", "the trace T is a FIFO that no process reads".
  /// Past `maxBytes` written by this process the trace says once that it stopped, and records
  /// nothing more: the call goes on.
  PlatformStatus open(const std::string& path,
                      unsigned long long maxBytes = static_cast<unsigned long long>(-1));
  void record(Direction direction, const void* bytes, std::size_t count);
  void note(std::string_view text);
  /// A step of the run begins: "-- " and its words.
  void step(std::string_view words);
  /// A wait of the line for `seconds` begins: received text gathered and quiet for
  /// kQuietSeconds is written now, and the wait is cut to the moment the rest is due, so
  /// that it is written while the line stays quiet. Gives the seconds to wait.
  double beforeWait(double seconds);

 private:
  void writeReceived();
  void writeLine(std::string text);
  void drain();

  File file_;
  std::string received_;          // received text not yet written: part of one line
  long long receivedAt_ = 0;      // the time of day (ms) of its first byte
  long long lastReceivedUs_ = 0;  // when its last byte came (monotonic microseconds)
  std::string waiting_;           // lines the file has not taken yet
  long lost_ = 0;                 // lines dropped since the file last took everything
  unsigned long long maxBytes_ = static_cast<unsigned long long>(-1);
  unsigned long long taken_ = 0;  // bytes this process has put in the trace
  bool stopped_ = false;          // the ceiling was reached: nothing more is recorded
};

/// Why a trace of owner `uid` and permission bits `permissions` must not take a call of user
/// `runUser`, whose log-in answers it would show to someone else: "belongs to user 1001",
/// "is readable by group or others (mode 0644)"; "" when it may. The trace's open and
/// --check judge a trace by this alone.
std::string traceOwnerRefusal(long uid, unsigned permissions, long runUser);

/// One trace line without its line end: the time of day ("16:30:05.123"), ">" for sent or
/// "<" for received, and the bytes in double quotes; printable ASCII stands as it is, the
/// quote and the backslash are escaped, CR, LF and tab are \r, \n and \t, every other byte
/// \xNN.
std::string traceLine(long long millisOfDay, LineTrace::Direction direction,
                      std::string_view bytes);

}  // namespace nx
