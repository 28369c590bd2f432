#include "check/working_directory_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "check/check_report.h"
#include "check/configuration_check.h"
#include "core/file_bytes.h"
#include "check/request_list_check.h"
#include "core/call_inputs.h"
#include "core/configuration.h"
#include "core/report_kind.h"
#include "core/request_list.h"
#include "core/run_context.h"
#include "core/text_records.h"
#include "core/preflight.h"
#include "platform/system/environment.h"
#include "platform/serial/network_port.h"
#include "platform/serial/port_map.h"
#include "platform/files/run_log_file.h"
#include "platform/serial/port_check.h"
#include "platform/files/path_probe.h"

namespace nx {
namespace {

std::string portName(int port) {
  if (port >= 1 && port <= 4) return "port " + std::to_string(port) + " (COM" +
                                     std::to_string(port) + ")";
  return "port " + std::to_string(port);
}

void reportErrors(CheckReport& report, const std::vector<SetUpFinding>& findings) {
  for (const SetUpFinding& finding : findings)
    if (finding.grade == SetUpFinding::Grade::Error)
      report.error(finding.reason + ": " + kEndsBeforeTheLine);
}

// The device or network port the channel's port maps to, as rows; never opened or connected
// to (a connection would take the port from the server's other users).
void showDevice(CheckReport& report, int port) {
  std::string path;
  if (!devicePathForPort(port, path)) {
    report.row({"device", "none"});
    return;
  }
  report.row({"device", path + " (" + portVariable(port) + ")"});
  NetworkPort address;
  if (isNetworkPortName(path) && parseNetworkPort(path, address))
    report.row({"network", std::string(address.protocol == NetworkPort::Protocol::Rfc2217
                                           ? "RFC 2217 terminal server"
                                           : "raw TCP port") +
                               ", " + describeNetworkPort(address) + " (not connected to)"});
}

// The channel as the run's preflight read it: its record file, record and port.
void checkChannel(CheckReport& report, const SetUp& setUp,
                  const std::optional<std::string>& text) {
  const std::optional<ChannelNumber>& channel = setUp.channel;
  if (!channel) {
    report.section("Channel records: give a channel (nimborax --check CHANNEL) to check its "
                   "record, port and device");
  } else {
    report.section("Channel " + *text);
  }
  if (channel && !setUp.channelInRange) {
    report.error("channel " + shownText(*text) + " is outside 1 to " +
                 std::to_string(kChannelCount) + ": a run ends at once with that reason, " +
                 "storing no outcome");
    return;
  }
  if (!setUp.lineRead) {
    report.row({"record file", "unknown: " + std::string(kConfigFile) + " was not read"});
    return;
  }
  const std::string& path = setUp.line.channelRecordFile;
  ChannelRecord file = setUp.record;
  bool read = setUp.recordRead;
  if (!channel) {
    // Without a channel, the file is read as a run reads it; its first record stands for
    // none, so only the file's faults count.
    const ReadStatus status = channelRecordStatus(path, 1, file);
    read = static_cast<bool>(status);
    if (!read) report.error(status.reason + ": " + kEndsBeforeTheLine);
  }
  const auto recordBytes = static_cast<long long>(kChannelRecord.bytes);
  if (read) {
    std::string described = shownText(path) + ": " +
                            counted(static_cast<long>(file.fileBytes / recordBytes), "record");
    if (file.fileBytes % recordBytes != 0)
      described += " and " + counted(static_cast<long>(file.fileBytes % recordBytes), "byte");
    report.row({"record file", described});
  } else if (!channel || channel->whole() >= 1) {
    report.row({"record file", shownText(path) + ": not read (see the error below)"});
  }
  if (channel && read) {
    const long record = channel->whole();
    std::string where = portName(file.port) + ", interrupt " + std::to_string(file.irq);
    if (record * recordBytes > file.fileBytes) where += " (beyond the end of the file: zeros)";
    report.row({"record " + std::to_string(record), where});
    if (!file.empty) showDevice(report, file.port);
  }
  reportErrors(report, setUp.of(SetUpPart::Channel));
  if (channel && read && !file.empty && preOpenSwitchOn(setUp.line.preOpenSwitch))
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
    const bool exists = pathExists(name);
    if (!exists && wanted == 0) {
      report.row({name, "missing; " + askedFor});
      continue;
    }
    if (const ReadStatus usable = headerStatus(kind, static_cast<int>(asked.first[at]));
        !usable) {
      report.row({name, (exists ? "refused; " : "missing; ") + askedFor});
      if (wanted > 0)
        report.error(usable.reason + ": " + kEndsBeforeTheLine);
      else
        report.warn(usable.reason + ": a run whose sets ask for " + kindName + " reports ends " +
                    "with a fatal error before it opens the line");
      continue;
    }
    FileBytes file;
    if (const PlatformStatus loaded = file.load(name); !loaded) {
      const std::string& why = loaded.message;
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

// A setting's row and its refusal, where the reading refused it: true when it did.
bool refusedRow(CheckReport& report, const SetUpFinding* found) {
  if (found == nullptr || found->grade != SetUpFinding::Grade::Error) return false;
  report.row({found->variable, shownText(environmentValue(found->variable.c_str()))});
  report.error(found->reason + ": a run is refused with exit status 2");
  return true;
}

void checkEnvironment(CheckReport& report, const SetUp& setUp, const EnvironmentSetUp& env) {
  using Item = EnvironmentSetUp::Item;
  report.section("Environment");
  if (!refusedRow(report, env.of(Item::Phone)))
    report.row({"NIMBORAX_PHONE",
                env.phone + (environmentValue("NIMBORAX_PHONE") ? "" : " (the default)")});

  const char* lockSetting = environmentValue("NIMBORAX_LOCK_DIR");
  const SetUpFinding* lock = env.of(Item::LockDirectory);
  if (!env.lockSettingRead) {
    report.row({"NIMBORAX_LOCK_DIR", shownText(lockSetting)});
  } else if (env.lockDirectory.empty()) {
    report.row({"NIMBORAX_LOCK_DIR", "none: no lock files"});
  } else {
    report.row({"NIMBORAX_LOCK_DIR", env.lockDirectory + (lockSetting ? "" : " (the default)")});
  }
  // With a channel, the port's check has said the lock directory's error.
  if (lock && lock->grade == SetUpFinding::Grade::Warning)
    report.warn(lock->reason + ": " + kEndsBeforeTheLine);
  else if (lock && !setUp.channel)
    report.error(lock->reason + ": " + kEndsBeforeTheLine);

  const RunLogPlace& log = env.runLog;
  report.row({"NIMBORAX_LOG", log.file.empty() ? "not set" : log.file + ": one line per run"});
  const SetUpFinding* facility = nullptr;
  for (const EnvironmentSetUp::Found& f : env.found) {
    if (f.item != Item::RunLog) continue;
    if (f.finding.variable == "NIMBORAX_SYSLOG")
      facility = &f.finding;
    else
      report.warn(f.finding.reason);
  }
  if (facility) {
    report.row({"NIMBORAX_SYSLOG", shownText(environmentValue("NIMBORAX_SYSLOG"))});
    report.warn(facility->reason);
  } else {
    report.row({"NIMBORAX_SYSLOG",
                log.facilityName + (environmentValue("NIMBORAX_SYSLOG") ? "" : " (the default)")});
  }

  if (env.trace.empty()) {
    report.row({"NIMBORAX_TRACE", "not set"});
  } else {
    report.row({"NIMBORAX_TRACE", env.trace + ": every byte on the line (mode 0600)"});
    if (const SetUpFinding* trace = env.of(Item::Trace)) report.warn(trace->reason);
  }
}

// The environment's NIMBORAX_ names that the program does not know.
void warnUnknownVariables(CheckReport& report, const SetUp& setUp) {
  for (const SetUpFinding& finding : setUp.of(SetUpPart::Environment))
    if (finding.grade == SetUpFinding::Grade::Warning) report.warn(finding.reason);
}

// The most the whole call and its trace may take, as the run read them, in a section beside
// the report's ceiling.
void checkCallBudget(CheckReport& report, const EnvironmentSetUp& env) {
  using Item = EnvironmentSetUp::Item;
  report.section("Call budget");
  if (refusedRow(report, env.of(Item::CallBudget)) ||
      refusedRow(report, env.of(Item::TraceCeiling)))
    return;
  const auto from = [](const char* name) {
    return std::string(" (") + name + (environmentValue(name) ? ")" : ", the default)");
  };
  report.row({"seconds", std::to_string(static_cast<long long>(env.callBudget.maxSeconds)) +
                             " from the dial to the hang-up" + from("NIMBORAX_CALL_MAX_SECONDS")});
  report.row({"bytes", std::to_string(env.callBudget.maxBytes) + ", reports and display files" +
                           from("NIMBORAX_CALL_MAX_BYTES")});
  report.row({"trace", std::to_string(env.traceMaxBytes) + from("NIMBORAX_TRACE_MAX_BYTES")});
}

// The most a report may take, as the run read it.
void checkReportCeiling(CheckReport& report, const EnvironmentSetUp& env) {
  report.section("Report ceiling");
  if (refusedRow(report, env.of(EnvironmentSetUp::Item::ReportCeiling))) return;
  const auto from = [](const char* name) {
    return std::string(" (") + name + (environmentValue(name) ? ")" : ", the default)");
  };
  report.row({"bytes", std::to_string(env.reportCeiling.maxBytes) +
                           from("NIMBORAX_REPORT_MAX_BYTES")});
  report.row({"seconds", std::to_string(static_cast<long long>(env.reportCeiling.maxSeconds)) +
                             " from its first byte" + from("NIMBORAX_REPORT_MAX_SECONDS")});
}

}  // namespace

int checkWorkingDirectory(const std::optional<std::string>& channel, std::ostream& out) {
  CheckReport report(out);
  out << "nimborax --check" << (channel ? " " + *channel : "") << " in " << currentDirectory()
      << "\n";
  // The run's own preflight, with the port asked as the run's line asks it: what it calls an
  // error is what a run ends with before it opens the line, in the same words.
  const std::optional<ChannelNumber> number =
      channel ? std::optional<ChannelNumber>(ChannelNumber::fromText(*channel)) : std::nullopt;
  const SetUp setUp = readSetUp(number, checkPortBeforeOpen, false);
  const EnvironmentSetUp env = readEnvironmentSetUp(!channel);
  // Each part reads by the run's own readers, which answer their failures as values. This is
  // a last-resort net for what nobody foresaw (memory that runs out, a file that changes
  // between two reads of it): still a reading that fails, so an error, and the check goes on.
  const auto part = [&report](const char* what, const auto& read) {
    try {
      read();
    } catch (const std::exception& e) {
      report.error(std::string(what) + ": " + e.what() + ": a run ends with a fatal error");
    }
  };
  KindsAsked asked;
  part(kConfigFile, [&] { checkConfiguration(report, setUp); });
  part("the channel record", [&] { checkChannel(report, setUp, channel); });
  part(kRequestListFile, [&] {
    const std::vector<SetUpFinding> lineEnds = setUp.of(SetUpPart::RequestList);
    asked = checkRequestList(report, !lineEnds.empty());
    reportErrors(report, lineEnds);
  });
  part("the headers", [&] { checkHeaders(report, asked); });
  part("the environment", [&] {
    checkEnvironment(report, setUp, env);
    warnUnknownVariables(report, setUp);
  });
  part("the report ceiling", [&] { checkReportCeiling(report, env); });
  part("the call budget", [&] { checkCallBudget(report, env); });
  return report.finish();
}

}  // namespace nx
