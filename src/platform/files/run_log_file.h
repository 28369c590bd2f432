#pragma once
#include <string>
#include <string_view>

#include "platform/system/failure.h"

namespace nx {

/// The syslog facility of the run log when NIMBORAX_SYSLOG is not set.
inline constexpr const char* kDefaultSyslogFacility = "user";

/// Where the line that closes each run goes: syslog, under a facility named by
/// NIMBORAX_SYSLOG ("user" when unset, "daemon", "local0" to "local7", or "none" for no
/// syslog), and a file named by NIMBORAX_LOG (none when unset or empty).
struct RunLogPlace {
  int facility = -1;         // the syslog facility, -1 for no syslog
  std::string facilityName;  // "user", "local3", "none", ...
  std::string file;          // "" for no file
  bool journal = false;      // stderr is the journal's stream (a systemd service's)
  std::string ident = "nimborax";  // the syslog ident
};

/// Whether stderr is the stream of the journal that the service manager said it is
/// (JOURNAL_STREAM="DEVICE:INODE", as systemd sets it for a service whose output goes to the
/// journal): so a program tells it runs as such a service and not as its child whose output
/// goes elsewhere.
bool stderrIsJournal();

/// The place the environment names, into `place`. A NIMBORAX_SYSLOG that names no facility
/// is a failure that says so, with the default facility "user" in `place`.
PlatformStatus runLogPlaceFromEnvironment(RunLogPlace& place);

/// The local time now, as "2026-12-23T16:30:05+0000".
std::string localTimeStamp();

/// How much a run end matters to syslog.
enum class RunLogLevel { Info, Notice, Error };

/// Appends `fileLine` and a line end to the file, created when missing, in one write, and
/// sends `syslogLine` (syslog stamps its own time) to syslog with the place's ident. A file
/// that cannot be written is a failure naming the run log, the file and the reason; syslog
/// itself reports nothing.
PlatformStatus appendRunLog(const RunLogPlace& place, std::string_view fileLine,
                            std::string_view syslogLine, RunLogLevel level);

}  // namespace nx
