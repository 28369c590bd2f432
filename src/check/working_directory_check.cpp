#include "check/working_directory_check.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <vector>

#include "check/check_report.h"
#include "check/configuration_check.h"
#include "check/file_bytes.h"
#include "check/request_list_check.h"
#include "core/call_inputs.h"
#include "core/configuration.h"
#include "core/report_kind.h"
#include "core/request_list.h"
#include "core/run_context.h"
#include "core/text_records.h"
#include "line/line_preparation.h"
#include "platform/system/environment.h"
#include "platform/serial/network_port.h"
#include "platform/serial/port_map.h"
#include "platform/files/guarded_open.h"
#include "platform/files/run_log_file.h"
#include "platform/serial/uucp_lock.h"

namespace nx {
namespace {

std::string portName(int port) {
  if (port >= 1 && port <= 4) return "port " + std::to_string(port) + " (COM" +
                                     std::to_string(port) + ")";
  return "port " + std::to_string(port);
}

// A lock file of the device that names a living process (a getty, cu, another run): the
// run would find the line taken. Only read: the check takes no lock.
void checkDeviceLock(CheckReport& report, const std::string& channel, const std::string& path) {
  std::string dir;
  if (!lockDirectoryFor(std::getenv("NIMBORAX_LOCK_DIR"), dir) || dir.empty()) return;
  std::error_code ec;
  const std::string device = std::filesystem::canonical(path, ec).string();
  if (ec) return;
  for (const std::string& name : lockFileNames(device)) {
    const long pid = lockFileHolder(dir + "/" + name);
    if (pid <= 0 || pid == getpid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) continue;
    report.error("channel " + channel + ": " + path + " is held by process " +
                 std::to_string(pid) + " (lock file " + dir + "/" + name + "): a run ends " +
                 "with a fatal error while that process has the line");
    return;
  }
}

void checkDevice(CheckReport& report, const std::string& channel, int port) {
  std::string path;
  if (PlatformStatus mapped = devicePathForPort(port, path); !mapped) {
    report.row({"device", "none"});
    report.error("channel " + channel + ": " + mapped.message + "; a run ends with a fatal error");
    return;
  }
  const std::string variable = "NIMBORAX_PORT_" + std::to_string(port);
  report.row({"device", path + (std::getenv(variable.c_str()) ? " (" + variable + ")"
                                                              : " (the standard device)")});
  if (isNetworkPortName(path)) {
    // Never connected to: a connection would take the port from the server's other users.
    NetworkPort address;
    if (PlatformStatus parsed = parseNetworkPort(path, address); !parsed) {
      report.error("channel " + channel + ": " + parsed.message + "; a run ends with a fatal error");
      return;
    }
    report.row({"network", std::string(address.protocol == NetworkPort::Protocol::Rfc2217
                                           ? "RFC 2217 terminal server"
                                           : "raw TCP port") +
                               ", " + describeNetworkPort(address) + " (not connected to)"});
    return;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    report.error("channel " + channel + ": the device " + path + " of " + portName(port) +
                 " does not exist; a run ends with a fatal error");
  } else if (!S_ISCHR(st.st_mode)) {
    report.error("channel " + channel + ": " + path + " is not a serial device; a run ends "
                 "with a fatal error");
  } else if (::access(path.c_str(), R_OK | W_OK) != 0) {
    report.error("channel " + channel + ": " + path + " cannot be opened for reading and "
                 "writing by this user; a run ends with a fatal error");
  }
  checkDeviceLock(report, channel, path);
}

void checkChannel(CheckReport& report, const ConfigView& config,
                  const std::optional<std::string>& channel) {
  if (!channel) {
    report.section("Channel records: give a channel (nimborax --check CHANNEL) to check its "
                   "record, port and device");
  } else {
    report.section("Channel " + *channel);
  }
  long record = 0;
  const ChannelNumber number = channel ? ChannelNumber::fromText(*channel) : ChannelNumber();
  if (channel) {
    if (!number.inRange()) {
      report.error("channel " + shownText(*channel) + " is outside 1 to " +
                   std::to_string(kChannelCount) + ": a run ends at once with that reason, " +
                   "storing no outcome");
      return;
    }
    record = number.channel();
    if (record < 1) {
      report.error("channel " + shownText(*channel) + " rounds to record 0: a run ends with " +
                   "a fatal error");
      return;
    }
  }
  if (!config.lineItemsRead) {
    report.row({"record file", "unknown: " + std::string(kConfigFile) + " was not read"});
    return;
  }
  const std::string& path = config.line.channelRecordFile;
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  long long size = 0;
  if (exists) {
    const auto bytes = std::filesystem::file_size(path, ec);
    if (!ec) size = static_cast<long long>(bytes);
  }
  const auto recordBytes = static_cast<long long>(kChannelRecord.bytes);
  std::string described = shownText(path) + ": ";
  if (!exists) {
    described += "missing; a run creates it empty, and every record reads as zeros";
  } else {
    described += counted(static_cast<long>(size / recordBytes), "record");
    if (size % recordBytes != 0)
      described += " and " + counted(static_cast<long>(size % recordBytes), "byte");
  }
  report.row({"record file", described});
  // A run creates a missing record file, and ends with a fatal error where it cannot.
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!exists && (path.empty() || ::access(parent.empty() ? "." : parent.c_str(), W_OK | X_OK) != 0)) {
    report.error(std::string(kConfigFile) + " item 5, the channel record file " + shownText(path) +
                 ", " + (path.empty() ? "is empty" : "cannot be created") + ": " +
                 kEndsBeforeTheLine);
    return;
  }
  if (!channel) return;

  ChannelRecord found;
  if (exists) {
    try {
      found = readChannelRecord(path, record);
    } catch (const FatalError& e) {
      report.error(runReason(e) + ": " + kEndsBeforeTheLine);
      return;
    }
  }
  std::string where = portName(found.port) + ", interrupt " + std::to_string(found.irq);
  if (!exists || static_cast<long long>(record) * recordBytes > size)
    where += " (beyond the end of the file: zeros)";
  report.row({"record " + std::to_string(record), where});
  if (found.empty) {
    report.error(noPortReason(number, path) + ": " + kEndsBeforeTheLine);
    return;
  }
  checkDevice(report, *channel, found.port);
  if (preOpenSwitchOn(config.line.preOpenSwitch))
    report.row({"pre-open", "items 2 to 4 go to this device before the line is opened"});
}

// Each header by the run's own check of it (requireHeader, as before the call): an error
// where a set asks for the kind, a warning where none does yet; a header the run takes is
// read for its line ends, and only then, so that no header costs more than a run allows.
void checkHeaders(CheckReport& report, const KindsAsked& asked) {
  report.section("Headers");
  for (const ReportKindInfo& kind : kReportKinds) {
    const std::string name(kind.headerFile);
    const auto at = static_cast<std::size_t>(kind.kind);
    const long wanted = asked.sets[at];
    const std::string kindName(kind.name);
    const std::string askedFor =
        wanted == 0 ? "no set asks for " + kindName
                    : counted(wanted, "set") + (wanted == 1 ? " asks" : " ask") + " for " +
                          kindName;
    std::error_code ec;
    const bool exists = std::filesystem::exists(name, ec);
    if (!exists && wanted == 0) {
      report.row({name, "missing; " + askedFor});
      continue;
    }
    try {
      requireHeader(kind, static_cast<int>(asked.first[at]));
    } catch (const FatalError& e) {
      report.row({name, (exists ? "refused; " : "missing; ") + askedFor});
      if (wanted > 0)
        report.error(runReason(e) + ": " + kEndsBeforeTheLine);
      else
        report.warn(runReason(e) + ": a run whose sets ask for " + kindName + " reports ends " +
                    "with a fatal error before it opens the line");
      continue;
    }
    FileBytes file;
    std::string why;
    if (!file.load(name, why)) {
      // Gone or changed since the run's check of it.
      report.row({name, "cannot be read; " + askedFor});
      if (wanted > 0) report.error(why + ": " + kEndsBeforeTheLine);
      continue;
    }
    const LineEnds ends = file.lineEnds();
    report.row({name, ends.describe() + "; " + askedFor});
    if (ends.troubling())
      report.warn(lineEndAdvice(name, ends, "the display files get its lines as one"));
  }
}

// Whether a run could append to `path`: the file when it exists, else its directory.
bool writable(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0) return ::access(path.c_str(), W_OK) == 0;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string dir = parent.empty() ? "." : parent.string();
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

void checkEnvironment(CheckReport& report) {
  report.section("Environment");
  std::string phone, why;
  if (const PlatformStatus status = phoneNumberFromEnvironment(kDefaultPhoneNumber, phone);
      !status) {
    report.row({"NIMBORAX_PHONE", shownText(std::getenv("NIMBORAX_PHONE"))});
    report.error(status.message + ": a run is refused with exit status 2");
  } else {
    report.row({"NIMBORAX_PHONE",
                phone + (std::getenv("NIMBORAX_PHONE") ? "" : " (the default)")});
  }

  std::string lockDir;
  const char* lockSetting = std::getenv("NIMBORAX_LOCK_DIR");
  if (PlatformStatus named = lockDirectoryFor(lockSetting, lockDir); !named) {
    report.row({"NIMBORAX_LOCK_DIR", shownText(lockSetting)});
    report.error(named.message + ": " + kEndsBeforeTheLine);
  } else if (lockDir.empty()) {
    report.row({"NIMBORAX_LOCK_DIR", "none: no lock files"});
  } else {
    report.row({"NIMBORAX_LOCK_DIR", lockDir + (lockSetting ? "" : " (the default)")});
    std::string real;
    if (const PlatformStatus reached = resolveOwnDirectory(lockDir, real); reached.code == EPERM)
      report.warn("the lock directory: " + reached.message + ": " + kEndsBeforeTheLine);
    else if (::access(lockDir.c_str(), W_OK | X_OK) != 0)
      report.error("the lock directory " + lockDir + " cannot be written by this user: " +
                   kEndsBeforeTheLine + " (NIMBORAX_LOCK_DIR=none runs without lock files)");
  }

  RunLogPlace log;
  const PlatformStatus facilityKnown = runLogPlaceFromEnvironment(log);
  report.row({"NIMBORAX_LOG", log.file.empty() ? "not set" : log.file + ": one line per run"});
  if (const PlatformStatus links = ownLinksOnly(log.file); !log.file.empty() && links.code == EPERM)
    report.warn("the run log: " + links.message + ": a run goes on without it");
  else if (!log.file.empty() && !writable(log.file))
    report.warn("the run log " + log.file + " cannot be written by this user: a run goes " +
                "on without it");
  if (!facilityKnown) {
    report.row({"NIMBORAX_SYSLOG", shownText(std::getenv("NIMBORAX_SYSLOG"))});
    report.warn(facilityKnown.message);
  } else {
    report.row({"NIMBORAX_SYSLOG",
                log.facilityName + (std::getenv("NIMBORAX_SYSLOG") ? "" : " (the default)")});
  }

  const char* trace = std::getenv("NIMBORAX_TRACE");
  if (trace == nullptr || *trace == '\0') {
    report.row({"NIMBORAX_TRACE", "not set"});
  } else {
    report.row({"NIMBORAX_TRACE", std::string(trace) + ": every byte on the line (mode 0600)"});
    struct stat st {};
    if (const PlatformStatus links = ownLinksOnly(trace); links.code == EPERM) {
      report.warn("the trace: " + links.message + ": a run goes on without it");
    } else if (!writable(trace)) {
      report.warn(std::string("the trace ") + trace + " cannot be written by this user: a " +
                  "run goes on without it");
    } else if (::stat(trace, &st) == 0 && (st.st_uid != ::geteuid() || (st.st_mode & 044))) {
      // A run keeps the call's traffic only in a file of its own user that no one else reads.
      report.warn(std::string("the trace ") + trace +
                  (st.st_uid != ::geteuid() ? " belongs to user " + std::to_string(st.st_uid)
                                            : std::string(" is readable by group or others")) +
                  ": a run refuses it and goes on without it");
    }
  }
}

// The most the whole call and its trace may take, from the environment: as a run reads them,
// in a section beside the report's ceiling.
void checkCallBudget(CheckReport& report) {
  report.section("Call budget");
  CallBudget budget;
  unsigned long long traceBytes = kDefaultTraceMaxBytes;
  PlatformStatus status = callBudgetFromEnvironment(budget);
  if (status) status = traceCeilingFromEnvironment(traceBytes);
  if (!status) {
    report.row({status.variable, shownText(std::getenv(status.variable.c_str()))});
    report.error(status.message + ": a run is refused with exit status 2");
    return;
  }
  const auto from = [](const char* name) {
    return std::string(" (") + name + (std::getenv(name) ? ")" : ", the default)");
  };
  report.row({"seconds", std::to_string(static_cast<long long>(budget.maxSeconds)) +
                             " from the dial to the hang-up" + from("NIMBORAX_CALL_MAX_SECONDS")});
  report.row({"bytes", std::to_string(budget.maxBytes) + ", reports and display files" +
                           from("NIMBORAX_CALL_MAX_BYTES")});
  report.row({"trace", std::to_string(traceBytes) + from("NIMBORAX_TRACE_MAX_BYTES")});
}

// The most a report may take, from the environment: as a run reads it.
void checkReportCeiling(CheckReport& report) {
  report.section("Report ceiling");
  ReportCeiling ceiling;
  if (const PlatformStatus status = reportCeilingFromEnvironment(ceiling); !status) {
    report.row({status.variable, shownText(std::getenv(status.variable.c_str()))});
    report.error(status.message + ": a run is refused with exit status 2");
    return;
  }
  const auto from = [](const char* name) {
    return std::string(" (") + name + (std::getenv(name) ? ")" : ", the default)");
  };
  report.row({"bytes", std::to_string(ceiling.maxBytes) + from("NIMBORAX_REPORT_MAX_BYTES")});
  report.row({"seconds", std::to_string(static_cast<long long>(ceiling.maxSeconds)) +
                             " from its first byte" + from("NIMBORAX_REPORT_MAX_SECONDS")});
}

}  // namespace

int checkWorkingDirectory(const std::optional<std::string>& channel, std::ostream& out) {
  CheckReport report(out);
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  out << "nimborax --check" << (channel ? " " + *channel : "") << " in " << here << "\n";
  // Each part reads by the run's own readers; whatever one of them throws that its part did
  // not foresee is still a reading that fails, so an error, and the check goes on.
  const auto part = [&report](const char* what, const auto& read) {
    try {
      read();
    } catch (const std::exception& e) {
      report.error(std::string(what) + ": " + e.what() + ": a run ends with a fatal error");
    }
  };
  ConfigView config;
  KindsAsked asked;
  part(kConfigFile, [&] { config = checkConfiguration(report); });
  part("the channel record", [&] { checkChannel(report, config, channel); });
  part(kRequestListFile, [&] { asked = checkRequestList(report); });
  part("the headers", [&] { checkHeaders(report, asked); });
  part("the environment", [&] { checkEnvironment(report); });
  part("the report ceiling", [&] { checkReportCeiling(report); });
  part("the call budget", [&] { checkCallBudget(report); });
  return report.finish();
}

}  // namespace nx
