#include "platform/serial/line_trace.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/files/run_log_file.h"
#include "platform/system/monotonic.h"

namespace nx {
namespace {

constexpr long long kMillisPerDay = 24LL * 60 * 60 * 1000;
// A received line longer than this is written in pieces of it.
constexpr std::size_t kMostReceived = 4096;
// What may wait for a reader that has stopped: as much as a pipe holds itself.
constexpr std::size_t kMostWaiting = 65536;

// Local time of day in milliseconds, as the host's own clock shows it. The local time is
// worked out once a second: a paced line brings many small chunks within one.
long long millisOfDayNow() {
  static thread_local time_t lastSecond = -1;
  static thread_local long long secondOfDay = 0;
  timeval tv{};
  gettimeofday(&tv, nullptr);
  if (tv.tv_sec != lastSecond) {
    tm local{};
    const time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local);
    lastSecond = tv.tv_sec;
    secondOfDay = (local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec;
  }
  return secondOfDay * 1000 + tv.tv_usec / 1000;
}

std::string clockText(long long millis) {
  millis %= kMillisPerDay;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", millis / 3600000,
                millis / 60000 % 60, millis / 1000 % 60, millis % 1000);
  return text;
}

}  // namespace

std::string traceLine(long long millisOfDay, LineTrace::Direction direction,
                      std::string_view bytes) {
  std::string line = clockText(millisOfDay);
  line += direction == LineTrace::Direction::Sent ? " > \"" : " < \"";
  line.reserve(line.size() + bytes.size() + bytes.size() / 16 + 2);
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Printable text goes over in one piece: a report is mostly that.
    std::size_t run = i;
    while (run < bytes.size() && bytes[run] >= 32 && bytes[run] < 127 && bytes[run] != '"' &&
           bytes[run] != '\\')
      ++run;
    line.append(bytes.data() + i, run - i);
    if (run == bytes.size()) break;
    const auto c = static_cast<unsigned char>(bytes[run]);
    switch (c) {
      case '\r': line += "\\r"; break;
      case '\n': line += "\\n"; break;
      case '\t': line += "\\t"; break;
      case '"': line += "\\\""; break;
      case '\\': line += "\\\\"; break;
      default: {
        static const char kHex[] = "0123456789abcdef";
        const char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        line.append(escaped, 4);
      }
    }
    i = run + 1;
  }
  line += '"';
  return line;
}

std::string traceOwnerRefusal(long uid, unsigned permissions, long runUser) {
  if (uid != runUser) return "belongs to user " + std::to_string(uid);
  if ((permissions & 044) == 0) return "";
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", permissions);
  return std::string("is readable by group or others (mode ") + mode + ")";
}

PlatformStatus LineTrace::open(const std::string& path, unsigned long long maxBytes) {
  maxBytes_ = maxBytes;
  const PlatformStatus opened = file_.open(path, File::Mode::AppendPrivate, Rights::RunOwn);
  if (!opened) {
    if (opened.code == EPERM) return PlatformStatus::said("the trace: " + opened.message);
    // Opened without waiting: a FIFO with no reader says so at once, where a blocking open
    // would hold the run until one came.
    if (opened.code == ENXIO)
      return PlatformStatus::said("the trace " + path + " is a FIFO that no process reads");
    return PlatformStatus::said(
        "cannot open the trace " + path + ": " + std::strerror(opened.code), opened.code);
  }
  // A file made beforehand by someone else would show them the call, log-in answers and all.
  long uid = -1;
  unsigned permissions = 0;
  const std::string refusal = file_.owner(uid, permissions)
                                  ? traceOwnerRefusal(uid, permissions, ::geteuid())
                                  : "its owner cannot be read";
  if (!refusal.empty()) {
    (void)file_.close();
    return PlatformStatus::refused("the trace " + path + " " + refusal + ": refused");
  }
  writeLine(clockText(millisOfDayNow()) + " - trace of nimborax process " +
            std::to_string(getpid()) + " started " + localTimeStamp());
  return PlatformStatus::success();
}

LineTrace::~LineTrace() {
  writeReceived();
  if (lost_ > 0 && file_.isOpen()) {
    drain();
    waiting_ += clockText(millisOfDayNow()) + " - " + std::to_string(lost_) +
                " trace lines lost: the trace's reader did not keep up\n";
  }
  drain();
}

void LineTrace::record(Direction direction, const void* bytes, std::size_t count) {
  if (stopped_) return;
  const std::string_view text(static_cast<const char*>(bytes), count);
  if (direction == Direction::Sent) {
    writeReceived();
    writeLine(traceLine(millisOfDayNow(), direction, text));
    return;
  }
  const long long now = monotonicMicros();
  if (!received_.empty() && now - lastReceivedUs_ >= kQuietSeconds * 1e6) writeReceived();
  lastReceivedUs_ = now;
  for (const char c : text) {
    // A CR that no LF follows ended its line.
    if (!received_.empty() && received_.back() == '\r' && c != '\n') writeReceived();
    if (received_.empty()) receivedAt_ = millisOfDayNow();
    received_ += c;
    if (c == '\n' || received_.size() >= kMostReceived) writeReceived();
  }
}

void LineTrace::note(std::string_view text) {
  writeReceived();
  writeLine(clockText(millisOfDayNow()) + " - " + std::string(text));
}

void LineTrace::step(std::string_view words) {
  writeReceived();
  writeLine(clockText(millisOfDayNow()) + " -- " + std::string(words));
}

double LineTrace::beforeWait(double seconds) {
  if (received_.empty()) return seconds;
  const double quietFor = static_cast<double>(monotonicMicros() - lastReceivedUs_) / 1e6;
  if (quietFor >= kQuietSeconds) {
    writeReceived();
    return seconds;
  }
  return std::min(seconds, kQuietSeconds - quietFor);
}

void LineTrace::writeReceived() {
  if (received_.empty()) return;
  writeLine(traceLine(receivedAt_, Direction::Received, received_));
  received_.clear();
}

void LineTrace::writeLine(std::string text) {
  if (!file_.isOpen() || stopped_) return;
  drain();
  // A flood on the line must not fill the disk through the trace: past its ceiling it says
  // so once and records nothing more, and the call goes on.
  if (text.size() + 1 > maxBytes_ - std::min(taken_, maxBytes_)) {
    stopped_ = true;
    waiting_ += clockText(millisOfDayNow()) + " - trace stopped: it reached its ceiling of " +
                std::to_string(maxBytes_) + " bytes (NIMBORAX_TRACE_MAX_BYTES); the call goes on\n";
    drain();
    return;
  }
  taken_ += text.size() + 1;
  if (lost_ > 0 && waiting_.empty()) {
    waiting_ = clockText(millisOfDayNow()) + " - " + std::to_string(lost_) +
               " trace lines lost: the trace's reader did not keep up\n";
    lost_ = 0;
  }
  if (waiting_.size() + text.size() + 1 > kMostWaiting) {
    ++lost_;
    return;
  }
  waiting_ += text;
  waiting_ += '\n';
  drain();
}

void LineTrace::drain() {
  if (waiting_.empty() || !file_.isOpen()) return;
  std::size_t written = 0;
  // A trace that cannot be written (a full disk, a reader gone) must never stop the run: a
  // failure only ends the trace.
  if (!file_.writeSome(waiting_, written)) {
    (void)file_.close();
    waiting_.clear();
    return;
  }
  waiting_.erase(0, written);
}

}  // namespace nx
