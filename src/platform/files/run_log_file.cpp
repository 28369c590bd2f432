#include "platform/files/run_log_file.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/files/file.h"
#include "platform/system/text.h"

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

std::string localTimeStamp() {
  const time_t now = std::time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return text;
}

bool stderrIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  char rest = 0;
  if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
  struct stat st {};
  return ::fstat(2, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

PlatformStatus runLogPlaceFromEnvironment(RunLogPlace& place) {
  place = RunLogPlace{};
  place.facility = LOG_USER;
  place.facilityName = kDefaultSyslogFacility;
  place.journal = stderrIsJournal();
  if (const char* file = std::getenv("NIMBORAX_LOG")) place.file = file;
  const char* name = std::getenv("NIMBORAX_SYSLOG");
  if (name == nullptr) return PlatformStatus::success();
  if (std::strcmp(name, "none") == 0) {
    place.facility = -1;
    place.facilityName = "none";
    return PlatformStatus::success();
  }
  for (const Facility& f : kFacilities) {
    if (std::strcmp(name, f.name) == 0) {
      place.facility = f.value;
      place.facilityName = f.name;
      return PlatformStatus::success();
    }
  }
  return PlatformStatus::badVariable("NIMBORAX_SYSLOG",
                                     "NIMBORAX_SYSLOG \"" + std::string(name) +
                                         "\" names no syslog facility (user, daemon, local0 to "
                                         "local7, none); user is used");
}

PlatformStatus appendRunLog(const RunLogPlace& place, std::string_view fileLine,
                            std::string_view syslogLine, RunLogLevel level) {
  if (place.facility >= 0) {
    const int priority = level == RunLogLevel::Info     ? LOG_INFO
                         : level == RunLogLevel::Notice ? LOG_NOTICE
                                                        : LOG_ERR;
    // The line may hold text from outside (a reason naming what came from the line): shown
    // escaped, as everywhere the run prints.
    const std::string shown = escapedText(syslogLine);
    openlog(place.ident.c_str(), LOG_PID, place.facility);
    syslog(priority, "%s", shown.c_str());
    closelog();
  }
  if (place.file.empty()) return PlatformStatus::success();
  // One write at the end of the file: lines of channels that end at once never mix.
  std::string text = escapedText(fileLine);
  text += '\n';
  File log;
  PlatformStatus status = log.open(place.file, File::Mode::Append, Rights::RunOwn);
  if (status) status = log.write(text);
  const PlatformStatus closed = log.close();
  if (status) status = closed;
  if (!status) status.message = "the run log: " + status.message;
  return status;
}

}  // namespace nx
