#include "check/working_directory_check.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

#include "check/check_report.h"
#include "check/file_bytes.h"
#include "core/configuration.h"
#include "core/report_kind.h"
#include "core/request_list.h"
#include "core/run_context.h"
#include "core/text_records.h"
#include "line/line_preparation.h"
#include "platform/environment.h"
#include "platform/port_map.h"
#include "platform/run_log.h"
#include "platform/uucp_lock.h"

namespace nx {
namespace {

constexpr double kHour = 3600;
constexpr int kRecordLength = 64;
constexpr int kConfigItems = 13;
constexpr int kLineItems = 6;

// The field rules the two readers of NIMBORAX.CFG apply, item by item.
enum class Rule { Text, Number, WholeNumber, Char, Line };

// Line preparation's reading of items 1 to 6, continued as the settings reader reads items 7
// to 13 when each of items 1 to 6 is a single number field: the items as the file means them.
constexpr Rule kMeantRules[kConfigItems] = {
    Rule::Text, Rule::Text, Rule::Text, Rule::Text, Rule::Text, Rule::WholeNumber,
    Rule::Number, Rule::Text, Rule::Text, Rule::Char, Rule::Char, Rule::Line, Rule::Number};
// The settings reader's reading: items 1 to 6 as number fields.
constexpr Rule kSettingsRules[kConfigItems] = {
    Rule::Number, Rule::Number, Rule::Number, Rule::Number, Rule::Number, Rule::Number,
    Rule::Number, Rule::Text, Rule::Text, Rule::Char, Rule::Char, Rule::Line, Rule::Number};

/// One read of a scan: its value as text (numbers in their bare digits) and where its bytes
/// lie in the file: from its first byte other than a blank to the end of what it consumed.
struct ItemAt {
  std::string text;
  double number = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

/// The reads one reader makes, in order, as far as the file allows. `endedAt` is the read
/// (from 1) that met the end of the file, 0 when every read was made.
struct Scan {
  std::vector<ItemAt> items;
  int endedAt = 0;
};

Scan scanConfig(const FileBytes& file, const Rule (&rules)[kConfigItems], int reads) {
  Scan scan;
  TextReader in(kConfigFile);
  for (int i = 0; i < reads; ++i) {
    ItemAt item;
    item.start = file.skipBlanks(in.offset());
    try {
      switch (rules[i]) {
        case Rule::Text: item.text = readTextField(in); break;
        case Rule::Char: item.text = std::string(1, readCharField(in)); break;
        case Rule::Line: item.text = readWholeLine(in); break;
        case Rule::Number:
          item.number = readNumberField(in);
          item.text = bareNumber(item.number);
          break;
        case Rule::WholeNumber:
          item.number = static_cast<double>(readWholeNumberField(in));
          item.text = std::to_string(static_cast<long>(item.number));
          break;
      }
    } catch (const FatalError&) {
      scan.endedAt = i + 1;
      return scan;
    }
    item.end = in.offset();
    scan.items.push_back(std::move(item));
  }
  return scan;
}

std::string upperTrimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  std::string value = text.substr(first, text.find_last_not_of(' ') - first + 1);
  for (char& c : value) c = upperLetter(c);
  return value;
}

std::string caseName(double mode) {
  if (mode == 2) return "lower case";
  if (mode == 3) return "upper case";
  return "title case";
}

bool endsAtComma(const FileBytes& file, const ItemAt& item) {
  return item.end > 0 && item.end <= file.bytes().size() && file.bytes()[item.end - 1] == ',';
}

std::string lineEndAdvice(const std::string& name, const LineEnds& ends,
                          const std::string& consequence) {
  return name + " has " + ends.describe() + ": the readers end a line only at CR LF or CR, " +
         "so " + consequence + "; unix2dos " + name + " makes CR LF line ends";
}

/// What line preparation and a run need from NIMBORAX.CFG, for the later sections.
struct ConfigView {
  bool lineItemsRead = false;  // items 1 to 6 read
  std::string preOpenSwitch;
  std::string channelRecordFile;
};

ConfigView checkConfig(CheckReport& report) {
  ConfigView view;
  FileBytes file;
  std::string why;
  if (!file.load(kConfigFile, why)) {
    report.section(std::string(kConfigFile) + ": cannot be read");
    report.error(why + ": a run ends with a fatal error before the status box is drawn");
    return view;
  }
  const LineEnds ends = file.lineEnds();
  report.section(std::string(kConfigFile) + ": " + ends.describe());
  if (ends.troubling())
    report.warn(lineEndAdvice(kConfigFile, ends, "the items of lines ended by a lone LF run "
                                                 "into one another"));

  const Scan meant = scanConfig(file, kMeantRules, kConfigItems);
  const Scan settings = scanConfig(file, kSettingsRules, kConfigItems);
  const auto line = [&](const ItemAt& item) { return std::to_string(file.lineOf(item.start)); };

  static const char* const kNames[kConfigItems] = {
      "pre-open switch", "pre-open command 1", "pre-open command 2", "pre-open command 3",
      "channel record file", "line speed", "reply time-out", "modem set-up string",
      "not used", "line colour", "bullet colour", "not used", "display case"};
  report.row({"item", "line", "setting", "value"});
  // Items 1 to 6 as line preparation reads them, 7 to 13 as the settings reader does: what a
  // run takes from each.
  for (int i = 0; i < kConfigItems; ++i) {
    const Scan& scan = i < kLineItems ? meant : settings;
    if (i >= static_cast<int>(scan.items.size())) break;
    const ItemAt& item = scan.items[static_cast<std::size_t>(i)];
    std::string value;
    switch (i) {
      case 0:
        value = shownText(item.text) + (upperTrimmed(item.text) == "Y"
                                         ? ": on, items 2 to 4 go to the port first"
                                         : ": off");
        break;
      case 5:
        value = item.number == 0 ? "0: the device's own speed and framing"
                                 : item.text + " bit/s";
        break;
      case 6: value = item.text + " s"; break;
      case 12: value = item.text + ": " + caseName(item.number); break;
      default: value = shownText(item.text); break;
    }
    report.row({std::to_string(i + 1), line(item), kNames[i], value});
  }

  if (meant.endedAt > 0 && meant.endedAt <= kLineItems) {
    report.error(std::string(kConfigFile) + " ends before item " +
                 std::to_string(meant.endedAt) +
                 ": a run ends with a fatal error before the status box is drawn");
    return view;
  }
  view.lineItemsRead = true;
  view.preOpenSwitch = meant.items[0].text;
  view.channelRecordFile = meant.items[4].text;
  if (settings.endedAt > 0) {
    report.error(std::string(kConfigFile) + " ends before item " +
                 std::to_string(settings.endedAt) +
                 " of the settings reader: a run opens the line, then ends with a fatal "
                 "error at the settings step");
  }

  // A comma ends an item for both readers: two of items 1 to 6 on one line.
  std::map<long, std::vector<int>> itemsOnLine;
  for (int i = 0; i < kLineItems; ++i)
    itemsOnLine[file.lineOf(meant.items[static_cast<std::size_t>(i)].start)].push_back(i);
  for (const auto& [lineNo, items] : itemsOnLine) {
    if (items.size() < 2) continue;
    std::string which, texts;
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::string sep = k == 0 ? "" : (k + 1 == items.size() ? " and " : ", ");
      which += sep + std::to_string(items[k] + 1);
      texts += sep + shownText(meant.items[static_cast<std::size_t>(items[k])].text);
    }
    report.warn(std::string(kConfigFile) + " line " + std::to_string(lineNo) + " holds items " +
                which + " (" + texts + "): a comma ends an item, so each later item is " +
                "read from the place of the one before it (see the table); items 1 to 6 can " +
                "hold no comma");
  }

  // The settings reader takes items 1 to 6 as number fields, which end at a blank too: its
  // seventh read is item 7 only when each of them is a single number field.
  if (settings.items.size() >= static_cast<std::size_t>(kLineItems) &&
      settings.items[kLineItems - 1].end != meant.items[kLineItems - 1].end) {
    std::string split;
    for (int i = 0; i < kLineItems; ++i) {
      const ItemAt& item = meant.items[static_cast<std::size_t>(i)];
      int pieces = 0;
      for (const ItemAt& field : settings.items)
        if (field.start >= item.start && field.start < item.end) ++pieces;
      if (pieces < 2 && item.text.find_first_of(" ,") == std::string::npos) continue;
      const char* what = item.text.find(' ') != std::string::npos ? "a blank" : "a comma";
      split += std::string(split.empty() ? "" : "; ") + "item " + std::to_string(i + 1) + " " +
               shownText(item.text) + " (line " + line(item) + ") holds " + what;
    }
    std::vector<std::string> details;
    for (int i : {6, 7, 9, 10, 12}) {
      const auto at = static_cast<std::size_t>(i);
      if (at >= settings.items.size() || at >= meant.items.size()) break;
      const ItemAt& got = settings.items[at];
      const ItemAt& mean = meant.items[at];
      if (got.text == mean.text) continue;
      const bool number = i == 6 || i == 12;
      const std::string unit = i == 6 ? " s" : "";
      details.push_back(std::string(kNames[i]) + " " +
                        (number ? got.text + unit : shownText(got.text)) + " (line " + line(got) +
                        ") instead of " + (number ? mean.text + unit : shownText(mean.text)) +
                        " (line " + line(mean) + ")");
    }
    report.warn(std::string(kConfigFile) + " " +
                    (split.empty() ? "items 1 to 6 are split by the settings reader" : split) +
                    ": the settings reader reads items 1 to 6 as numbers, which end at a "
                    "blank as well, so it takes each later setting from an earlier place:",
                details);
  }

  if (settings.items.size() > 7 && endsAtComma(file, settings.items[7]))
    report.warn(std::string(kConfigFile) + " item 8, the modem set-up string " +
                shownText(settings.items[7].text) + " (line " + line(settings.items[7]) +
                "), ends at a comma: the rest of its line is taken as item 9 and every later "
                "setting from the item before its own; put the string in double quotes");
  if (settings.items.size() > 7 &&
      file.lineOf(settings.items[7].start) == file.lineOf(settings.items[6].start) &&
      !endsAtComma(file, settings.items[6]))
    report.warn(std::string(kConfigFile) + " item 7, the reply time-out, ends at a blank on line " +
                line(settings.items[6]) + ": the rest of that line, " +
                shownText(settings.items[7].text) + ", is taken as the modem set-up string");
  if (settings.items.size() > 6) {
    const double timeout = settings.items[6].number;
    if (timeout > kHour)
      report.warn("the reply time-out of " + settings.items[6].text +
                  " s is over an hour: a modem or service that stops answering holds the "
                  "line that long");
    else if (timeout <= 0)
      report.warn("the reply time-out of " + settings.items[6].text +
                  " s ends every wait for a reply at once");
  }
  return view;
}

std::string portName(int port) {
  if (port >= 1 && port <= 4) return "port " + std::to_string(port) + " (COM" +
                                     std::to_string(port) + ")";
  return "port " + std::to_string(port);
}

// A lock file of the device that names a living process (a getty, cu, another run): the
// run would find the line taken. Only read: the check takes no lock.
void checkDeviceLock(CheckReport& report, const std::string& channel, const std::string& path) {
  std::string dir, why;
  if (!lockDirectoryFor(std::getenv("NIMBORAX_LOCK_DIR"), dir, why) || dir.empty()) return;
  std::error_code ec;
  const std::string device = std::filesystem::canonical(path, ec).string();
  if (ec) return;
  for (const std::string& name : lockFileNames(device)) {
    FileBytes lock;
    if (!lock.load(dir + "/" + name, why)) continue;
    const long pid = lockFilePid(lock.bytes());
    if (pid <= 0 || pid == getpid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) continue;
    report.warn("channel " + channel + ": " + path + " is held by process " +
                std::to_string(pid) + " (lock file " + dir + "/" + name + "): a run ends " +
                "with a fatal error while that process has the line");
    return;
  }
}

void checkDevice(CheckReport& report, const std::string& channel, int port) {
  std::string path, why;
  if (!devicePathForPort(port, path, why)) {
    report.row({"device", "none"});
    report.warn("channel " + channel + ": " + why + "; a run ends with a fatal error");
    return;
  }
  const std::string variable = "NIMBORAX_PORT_" + std::to_string(port);
  report.row({"device", path + (std::getenv(variable.c_str()) ? " (" + variable + ")"
                                                              : " (the standard device)")});
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    report.warn("channel " + channel + ": the device " + path + " of " + portName(port) +
                " does not exist; a run ends with a fatal error");
  } else if (!S_ISCHR(st.st_mode)) {
    report.warn("channel " + channel + ": " + path + " is not a terminal device; a run ends "
                "with a fatal error");
  } else if (::access(path.c_str(), R_OK | W_OK) != 0) {
    report.warn("channel " + channel + ": " + path + " cannot be opened for reading and "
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
  // The run reads the tail as a number, upper-cased, as here.
  long record = 0;
  if (channel) {
    std::string tail = *channel;
    for (char& c : tail) c = upperLetter(c);
    const auto number = static_cast<float>(textToNumber(tail));
    if (!(number > 0 && number < 65)) {
      report.error("channel " + shownText(*channel) + " is outside 1 to 64: a run ends at " +
                   "once, saying nothing and storing no outcome");
      return;
    }
    record = std::lround(std::nearbyint(number));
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
  const std::string& path = config.channelRecordFile;
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  long long size = 0;
  if (exists) {
    const auto bytes = std::filesystem::file_size(path, ec);
    if (!ec) size = static_cast<long long>(bytes);
  }
  std::string described = shownText(path) + ": ";
  if (!exists) {
    described += "missing; a run creates it empty, and every record reads as zeros";
  } else {
    described += counted(static_cast<long>(size / kRecordLength), "record");
    if (size % kRecordLength != 0)
      described += " and " + counted(static_cast<long>(size % kRecordLength), "byte");
  }
  report.row({"record file", described});
  if (!channel) return;

  ChannelRecord found;
  if (exists) {
    try {
      found = readChannelRecord(path, record);
    } catch (const FatalError& e) {
      report.error(std::string(e.what()) + ": a run ends with a fatal error");
      return;
    }
  }
  std::string where = portName(found.port) + ", interrupt " + std::to_string(found.irq);
  if (!exists || static_cast<long long>(record) * kRecordLength > size)
    where += " (beyond the end of the file: zeros)";
  report.row({"record " + std::to_string(record), where});
  checkDevice(report, *channel, found.port);
  if (upperTrimmed(config.preOpenSwitch) == "Y")
    report.row({"pre-open", "items 2 to 4 go to this device before the line is opened"});
}

/// How many sets ask for each kind, for the headers.
using KindCounts = std::array<long, 4>;

KindCounts checkRequestList(CheckReport& report) {
  KindCounts asked{};
  FileBytes file;
  std::string why;
  if (!file.load(kRequestListFile, why)) {
    report.section(std::string(kRequestListFile) + ": cannot be read");
    report.error(why + ": a run logs in, then ends with a fatal error, fetching nothing");
    return asked;
  }
  const LineEnds ends = file.lineEnds();
  if (ends.troubling())
    report.warn(lineEndAdvice(kRequestListFile, ends,
                              "the fields of lines ended by a lone LF run into one another, as "
                              "the sets read show"));

  std::vector<std::vector<std::string>> rows;
  long sets = 0;
  long firstUnread = 0;  // the line of the first set a run never reads
  // An empty identifier between commas (or in quotes) is passed over: the next field is then
  // taken as an identifier, which is rarely what the line meant.
  long emptyAt = 0;
  TextReader in(kRequestListFile);
  while (!atFileEnd(in)) {
    const std::size_t start = file.skipBlanks(in.offset());
    const std::string identifier = readTextField(in);
    if (identifier.empty()) {
      const std::string bytes = file.bytes().substr(start, in.offset() - start);
      if (bytes.find_first_of(",\"") != std::string::npos && emptyAt == 0)
        emptyAt = file.lineOf(start);
      continue;
    }
    ++sets;
    const long lineNo = file.lineOf(start);
    if (emptyAt > 0) {
      report.warn(std::string(kRequestListFile) + " line " + std::to_string(emptyAt) +
                  ": an empty identifier is passed over, and the next field, " +
                  shownText(identifier) + " (line " + std::to_string(lineNo) +
                  "), is taken as the identifier of set " + std::to_string(sets));
      emptyAt = 0;
    }
    ReportSet set;
    set.identifier = identifier;
    try {
      for (std::string& flag : set.flags) {
        const std::string field = readTextField(in);
        flag = field.empty() ? "" : std::string(1, upperLetter(field[0]));
      }
    } catch (const FatalError&) {
      report.error(std::string(kRequestListFile) + " ends inside set " + std::to_string(sets) +
                   " (" + shownText(identifier) + ", line " + std::to_string(lineNo) +
                   ") before its four flags: a run fetches the sets before it, then ends with "
                   "a fatal error and formats none");
      --sets;
      break;
    }
    if (sets > kMaxReportSets) {
      if (firstUnread == 0) firstUnread = lineNo;
      continue;
    }
    std::vector<std::string> cells = {std::to_string(sets), std::to_string(lineNo),
                                      shownText(identifier)};
    for (const ReportKindInfo& kind : kReportKinds) {
      const bool wanted = set.requests(kind.kind);
      if (wanted) ++asked[static_cast<std::size_t>(kind.kind)];
      cells.push_back(wanted ? "Y" : "-");
    }
    rows.push_back(std::move(cells));
  }
  if (emptyAt > 0)
    report.warn(std::string(kRequestListFile) + " line " + std::to_string(emptyAt) +
                ": an empty identifier is passed over");
  if (sets > kMaxReportSets)
    report.warn(std::string(kRequestListFile) + " holds " + std::to_string(sets) +
                " sets: a run fetches the first " + std::to_string(kMaxReportSets) +
                " and never reads the rest (from line " + std::to_string(firstUnread) + ")");

  report.section(std::string(kRequestListFile) + ": " + ends.describe() + ", " +
                 counted(std::min<long>(sets, kMaxReportSets), "set"));
  if (!rows.empty()) {
    report.row({"set", "line", "identifier", "Local", "Regional", "Zone", "Recreational"});
    for (auto& cells : rows) report.row(std::move(cells));
  }
  return asked;
}

void checkHeaders(CheckReport& report, const KindCounts& asked) {
  static const char* const kKindNames[4] = {"Local", "Regional", "Zone", "Recreational"};
  report.section("Headers");
  for (const ReportKindInfo& kind : kReportKinds) {
    const std::string name(kind.headerFile);
    const long wanted = asked[static_cast<std::size_t>(kind.kind)];
    const std::string kindName = kKindNames[static_cast<std::size_t>(kind.kind)];
    const std::string askedFor =
        wanted == 0 ? "no set asks for " + kindName
                    : counted(wanted, "set") + (wanted == 1 ? " asks" : " ask") + " for " +
                          kindName;
    FileBytes file;
    std::string why;
    if (!std::filesystem::exists(name)) {
      report.row({name, "missing; " + askedFor});
      if (wanted > 0)
        report.warn(name + " is missing: a run ends with a fatal error when it formats its "
                    "first " + kindName + " report, after the call");
      continue;
    }
    if (!file.load(name, why)) {
      report.row({name, "cannot be read; " + askedFor});
      if (wanted > 0)
        report.warn(why + ": a run ends with a fatal error when it formats its first " +
                    kindName + " report, after the call");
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
  if (!phoneNumberFromEnvironment(kDefaultPhoneNumber, phone, why)) {
    report.row({"NIMBORAX_PHONE", shownText(std::getenv("NIMBORAX_PHONE"))});
    report.error(why + ": a run is refused with exit status 2");
  } else {
    report.row({"NIMBORAX_PHONE",
                phone + (std::getenv("NIMBORAX_PHONE") ? "" : " (the default)")});
  }

  std::string lockDir;
  const char* lockSetting = std::getenv("NIMBORAX_LOCK_DIR");
  if (!lockDirectoryFor(lockSetting, lockDir, why)) {
    report.row({"NIMBORAX_LOCK_DIR", shownText(lockSetting)});
    report.warn(why + ": a run ends with a fatal error before it opens the line");
  } else if (lockDir.empty()) {
    report.row({"NIMBORAX_LOCK_DIR", "none: no lock files"});
  } else {
    report.row({"NIMBORAX_LOCK_DIR", lockDir + (lockSetting ? "" : " (the default)")});
    if (::access(lockDir.c_str(), W_OK | X_OK) != 0)
      report.warn("the lock directory " + lockDir + " cannot be written by this user: a " +
                  "run ends with a fatal error before it opens the line " +
                  "(NIMBORAX_LOCK_DIR=none runs without lock files)");
  }

  RunLogPlace log;
  const bool facilityKnown = runLogPlaceFromEnvironment(log, why);
  report.row({"NIMBORAX_LOG", log.file.empty() ? "not set" : log.file + ": one line per run"});
  if (!log.file.empty() && !writable(log.file))
    report.warn("the run log " + log.file + " cannot be written by this user: a run goes " +
                "on without it");
  if (!facilityKnown) {
    report.row({"NIMBORAX_SYSLOG", shownText(std::getenv("NIMBORAX_SYSLOG"))});
    report.warn(why);
  } else {
    report.row({"NIMBORAX_SYSLOG",
                log.facilityName + (std::getenv("NIMBORAX_SYSLOG") ? "" : " (the default)")});
  }

  const char* trace = std::getenv("NIMBORAX_TRACE");
  if (trace == nullptr || *trace == '\0') {
    report.row({"NIMBORAX_TRACE", "not set"});
  } else {
    report.row({"NIMBORAX_TRACE", std::string(trace) + ": every byte on the line (mode 0600)"});
    if (!writable(trace))
      report.warn(std::string("the trace ") + trace + " cannot be written by this user: a " +
                  "run goes on without it");
  }
}

}  // namespace

int checkWorkingDirectory(const std::optional<std::string>& channel, std::ostream& out) {
  CheckReport report(out);
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  out << "nimborax --check" << (channel ? " " + *channel : "") << " in " << here << "\n";
  const ConfigView config = checkConfig(report);
  checkChannel(report, config, channel);
  const KindCounts asked = checkRequestList(report);
  checkHeaders(report, asked);
  checkEnvironment(report);
  return report.finish();
}

}  // namespace nx
