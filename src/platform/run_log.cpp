#include "platform/run_log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nx {
namespace {

struct Facility {
  const char* name;
  int value;
};

constexpr Facility kFacilities[] = {
    {"user", LOG_USER},     {"daemon", LOG_DAEMON}, {"local0", LOG_LOCAL0},
    {"local1", LOG_LOCAL1}, {"local2", LOG_LOCAL2}, {"local3", LOG_LOCAL3},
    {"local4", LOG_LOCAL4}, {"local5", LOG_LOCAL5}, {"local6", LOG_LOCAL6},
    {"local7", LOG_LOCAL7},
};

}  // namespace

bool runLogPlaceFromEnvironment(RunLogPlace& place, std::string& error) {
  // The defaults go in first, so an unknown facility name returns false with a usable place,
  // NIMBORAX_LOG already taken in.
  place = RunLogPlace{LOG_USER, "user", ""};
  if (const char* file = std::getenv("NIMBORAX_LOG")) place.file = file;
  const char* name = std::getenv("NIMBORAX_SYSLOG");
  if (name == nullptr) return true;
  if (std::strcmp(name, "none") == 0) {
    // A negative facility is what makes appendRunLog() skip syslog.
    place.facility = -1;
    place.facilityName = "none";
    return true;
  }
  for (const Facility& f : kFacilities) {
    if (std::strcmp(name, f.name) == 0) {
      place.facility = f.value;
      place.facilityName = f.name;
      return true;
    }
  }
  error = "NIMBORAX_SYSLOG \"" + std::string(name) +
          "\" names no syslog facility (user, daemon, local0 to local7, none); user is used";
  return false;
}

bool appendRunLog(const RunLogPlace& place, std::string_view line, RunLogLevel level,
                  std::string& error) {
  if (place.facility >= 0) {
    const int priority = level == RunLogLevel::Info     ? LOG_INFO
                         : level == RunLogLevel::Notice ? LOG_NOTICE
                                                        : LOG_ERR;
    openlog("nimborax", LOG_PID, place.facility);
    syslog(priority, "%.*s", static_cast<int>(line.size()), line.data());
    closelog();
  }
  if (place.file.empty()) return true;
  const int fd = ::open(place.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot open the run log " + place.file + ": " + std::strerror(errno);
    return false;
  }
  // One write with O_APPEND: lines of channels that end at once never mix.
  std::string text(line);
  text += '\n';
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write the run log " + place.file + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    error = "cannot write the run log " + place.file + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace nx
