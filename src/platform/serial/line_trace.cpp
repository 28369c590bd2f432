#include "platform/serial/line_trace.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/files/run_log_file.h"

namespace nx {
namespace {

constexpr long long kMillisPerDay = 24LL * 60 * 60 * 1000;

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

bool LineTrace::open(const std::string& path, std::string& error) {
  const PlatformStatus opened = file_.open(path, File::Mode::AppendPrivate, Rights::RunOwn);
  if (!opened) {
    error = opened.code == EPERM ? "the trace: " + opened.message
                                 : "cannot open the trace " + path + ": " +
                                       std::strerror(opened.code);
    return false;
  }
  // A file made beforehand by someone else would show them the call, log-in answers and all.
  long uid = -1;
  unsigned permissions = 0;
  std::string refusal;
  if (!file_.owner(uid, permissions)) {
    refusal = "its owner cannot be read";
  } else if (uid != static_cast<long>(::geteuid())) {
    refusal = "belongs to user " + std::to_string(uid);
  } else if (permissions & 044) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", permissions);
    refusal = std::string("is readable by group or others (mode ") + mode + ")";
  }
  if (!refusal.empty()) {
    (void)file_.close();
    error = "the trace " + path + " " + refusal + ": refused";
    return false;
  }
  writeLine(clockText(millisOfDayNow()) + " - trace of nimborax process " +
            std::to_string(getpid()) + " started " + localTimeStamp());
  return true;
}

void LineTrace::record(Direction direction, const void* bytes, std::size_t count) {
  writeLine(traceLine(millisOfDayNow(), direction,
                      std::string_view(static_cast<const char*>(bytes), count)));
}

void LineTrace::note(std::string_view text) {
  writeLine(clockText(millisOfDayNow()) + " - " + std::string(text));
}

void LineTrace::writeLine(std::string text) {
  if (!file_.isOpen()) return;
  text += '\n';
  // One write per line; a trace that cannot be written (a full disk) must never stop the
  // run, so a failure only ends the trace.
  if (!file_.write(text)) (void)file_.close();
}

}  // namespace nx
