#include "core/preflight.h"

#include <cerrno>

#include <algorithm>
#include <map>

#include "core/call_inputs.h"
#include "core/file_bytes.h"
#include "core/file_reasons.h"
#include "core/request_list.h"
#include "core/run_context.h"
#include "core/number_scan.h"
#include "core/outcome_record.h"
#include "core/text_records.h"
#include "platform/files/byte_write.h"
#include "platform/files/file.h"
#include "platform/files/guarded_open.h"
#include "platform/files/path_probe.h"
#include "platform/serial/line_trace.h"
#include "platform/serial/lock_probe.h"
#include "platform/serial/uucp_lock.h"
#include "platform/serial/port_map.h"
#include "platform/system/environment.h"

namespace nx {
namespace {

using Id = ConfigItemId;

/// One item as a reader took it: its value and the offsets from its first byte (blanks
/// before it skipped) to the end of what the read consumed.
struct ItemAt {
  ItemValue value;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The items one reader takes, in order, as far as the file holds them: line preparation's
// rule for items 1 to 6 (`settingsReader` false), or the settings reader's.
std::vector<ItemAt> scanItems(bool settingsReader) {
  std::vector<ItemAt> items;
  TextReader in(kConfigFile);
  for (std::size_t i = 0; i < kConfigItemCount; ++i) {
    const ConfigItem& item = kConfigItems[i];
    ItemAt read;
    read.start = in.offset();
    if (!readItemStatus(in, itemAt(i), settingsReader ? item.settingsRule : item.rule, read.value))
      break;
    read.end = in.offset();
    items.push_back(std::move(read));
  }
  return items;
}

/// The first `size` bytes of NIMBORAX.CFG, to tell on which line an item stands.
struct ConfigLines {
  FileBytes file;

  explicit ConfigLines(std::size_t size) { (void)file.load(kConfigFile, File::Mode::Input, size); }
  // The line (from 1) of the first byte other than a blank at or after `offset`.
  long lineOf(std::size_t offset) const { return file.lineOf(file.skipBlanks(offset)); }
  std::string line(const ItemAt& item) const { return std::to_string(lineOf(item.start)); }
  std::string_view bytes() const { return file.bytes(); }
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The line speed's field as it stands in the file: from its first byte other than a blank to
// the blank, comma or line end that ends a number field.
std::string speedField(const ItemAt& speed, const ConfigLines& lines) {
  const std::string_view bytes = lines.bytes();
  std::size_t from = std::min(speed.start, bytes.size());
  while (from < bytes.size() && bytes[from] == ' ') ++from;
  const std::size_t to = std::min(bytes.find_first_of(" ,\r\n", from), bytes.size());
  return std::string(bytes.substr(from, to - from));
}

// A rate is written in digits (0: the device's own speed and framing).
bool isRate(std::string_view field) {
  return !field.empty() && field.find_first_not_of("0123456789") == std::string_view::npos;
}

// The first line that holds two of items 1 to 6, split by a comma, as line preparation read
// them: "line 3 holds items 3 and 4 ("ATE0" and "S0=0"), split by a comma".
std::optional<std::string> commaSplit(const std::vector<ItemAt>& meant, const ConfigLines& lines) {
  std::map<long, std::vector<std::size_t>> onLine;
  for (std::size_t i = 0; i < kLineItems; ++i) onLine[lines.lineOf(meant[i].start)].push_back(i);
  for (const auto& [line, items] : onLine) {
    if (items.size() < 2) continue;
    std::string which, texts;
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::string sep = k == 0 ? "" : (k + 1 == items.size() ? " and " : ", ");
      which += sep + std::to_string(items[k] + 1);
      // The line speed as it stands: its number alone would hide a text moved into it.
      const ItemAt& item = meant[items[k]];
      texts += sep + quoted(items[k] == itemIndex(Id::LineSpeed) ? speedField(item, lines)
                                                                  : item.value.text);
    }
    return "line " + std::to_string(line) + " holds items " + which + " (" + texts +
           "), split by a comma";
  }
  return std::nullopt;
}

// Where items 1 to 6 hold what splits them for the settings reader: an item with a blank,
// else a line that holds two of them, split by a comma.
std::string whatSplits(const std::vector<ItemAt>& meant, const ConfigLines& lines) {
  for (std::size_t i = 0; i < kLineItems; ++i) {
    const std::string& text = meant[i].value.text;
    if (text.find(' ') != std::string::npos)
      return "item " + std::to_string(i + 1) + " " + quoted(text) + " (line " +
             lines.line(meant[i]) + ") holds a blank";
  }
  return commaSplit(meant, lines).value_or("items 1 to 6 hold a blank or a comma");
}

// Two of items 1 to 6 on one line: a comma has moved each later item to the place of the
// one before it, for both readers.
bool sharesALine(const std::vector<ItemAt>& meant, const ConfigLines& lines) {
  for (std::size_t i = 1; i < kLineItems; ++i)
    if (lines.lineOf(meant[i].start) == lines.lineOf(meant[i - 1].start)) return true;
  return false;
}

bool timeoutMakesSense(double seconds) { return seconds > 0 && seconds <= kLongestReplyTimeout; }

// A blank or comma in items 1 to 6 makes the settings reader, whose number fields end at a
// blank as well, take each later setting from an earlier place. Where that leaves a reply
// time-out that means nothing (a wait of 32 hours, or none), it is a fault of the file, not
// the setting it seems to be; a file whose blanks split items on purpose and whose
// settings make sense reads as ever.
std::optional<std::string> timeoutFault(const std::vector<ItemAt>& meant,
                                        const std::vector<ItemAt>& settings) {
  const std::size_t timeoutAt = itemIndex(Id::ReplyTimeout);
  if (settings.size() <= timeoutAt || meant.size() < kLineItems) return std::nullopt;
  const ItemAt& timeout = settings[timeoutAt];
  if (timeoutMakesSense(timeout.value.number)) return std::nullopt;
  const ConfigLines lines(std::max(settings.back().end, meant.back().end) + 1);
  const std::string file(kConfigFile);
  if (settings[kLineItems - 1].end != meant[kLineItems - 1].end || sharesALine(meant, lines))
    return file + " " + whatSplits(meant, lines) + ": the settings reader, whose items end at " +
           "a blank as well, takes the reply time-out from line " + lines.line(timeout) + " (" +
           timeout.value.text + " s) and every later setting from the item before its own; " +
           "write items 1 to 6 without blanks or commas";
  // Unmoved, a long time-out is the operator's choice; one not above 0 ends every wait at once.
  if (timeout.value.number > 0) return std::nullopt;
  return file + " item 7, the reply time-out (line " + lines.line(timeout) + "), is " +
         timeout.value.text + " s: it must be above 0 s (such as 30)";
}

// A comma in items 1 to 6 ends an item for line preparation too: each item after it is
// read from an earlier place. Where that leaves the line speed a text that is no rate (the
// number scan reads 0 from it, the device's own speed), the file is at fault, not the speed;
// an unmoved speed reads as ever.
std::optional<std::string> speedFault(const std::vector<ItemAt>& meant) {
  if (meant.size() < kLineItems) return std::nullopt;
  const ItemAt& speed = meant[itemIndex(Id::LineSpeed)];
  const ConfigLines lines(speed.end + 1);
  const std::optional<std::string> split = commaSplit(meant, lines);
  if (!split) return std::nullopt;
  const std::string field = speedField(speed, lines);
  if (isRate(field)) return std::nullopt;
  return std::string(kConfigFile) + " " + *split + ": line preparation, whose items end at " +
         "a comma, takes the line speed from line " + lines.line(speed) + " (" + quoted(field) +
         "), which is no rate, and each item after the comma from an earlier place; write " +
         "items 1 to 6 without commas";
}

// What a blank or comma in items 1 to 6 moves out of its sense: the reply time-out as the
// settings reader takes it, then the line speed as line preparation does.
std::optional<std::string> configurationFault() {
  const std::vector<ItemAt> meant = scanItems(false);
  if (auto fault = timeoutFault(meant, scanItems(true))) return fault;
  return speedFault(meant);
}

// What a port fault owes the operator besides: the environment's NIMBORAX_ names that the
// program does not know, one of which may be the port's own misspelt.
std::string unknownNamesNote() {
  const std::vector<std::string> unknown = unknownVariables();
  if (unknown.empty()) return "";
  std::string names;
  for (const std::string& name : unknown) names += (names.empty() ? "" : ", ") + name;
  return " (the environment holds " + names + ", which nimborax does not know)";
}

}  // namespace

const SetUpFinding* SetUp::firstError() const {
  for (const Found& f : found)
    if (f.finding.grade == SetUpFinding::Grade::Error) return &f.finding;
  return nullptr;
}

std::vector<SetUpFinding> SetUp::of(SetUpPart part) const {
  std::vector<SetUpFinding> findings;
  for (const Found& f : found)
    if (f.part == part) findings.push_back(f.finding);
  return findings;
}

SetUp readSetUp(const std::optional<ChannelNumber>& channel, const PortCheck& portCheck,
                bool stopAtFirstError) {
  SetUp setUp;
  setUp.channel = channel;
  const auto error = [&setUp](SetUpPart part, std::string reason, std::string variable = "") {
    setUp.found.push_back({part, {SetUpFinding::Grade::Error, std::move(reason),
                                  std::move(variable)}});
  };
  const auto failed = [&setUp](SetUpPart part, const ReadStatus& status) {
    setUp.found.push_back(
        {part, {SetUpFinding::Grade::Error, status.reason, "", status.checkTellsMore}});
  };
  const auto stop = [&] { return stopAtFirstError && setUp.firstError() != nullptr; };
  setUp.channelInRange = channel && channel->inRange();

  if (const ReadStatus read = lineSettingsStatus(setUp.line); !read) {
    failed(SetUpPart::Configuration, read);
  } else {
    setUp.lineRead = true;
    if (const auto fault = configurationFault()) error(SetUpPart::Configuration, *fault);
    // The number is the host's alone: no stored string may dial through its modem.
    std::optional<std::string> modemSetup;
    if (!stop()) {
      if (const ReadStatus setup = modemSetupStatus(modemSetup); !setup)
        failed(SetUpPart::Configuration, setup);
      else if (std::string dials = dialCommandsReason(setUp.line, modemSetup); !dials.empty())
        error(SetUpPart::Configuration, std::move(dials));
    }
  }
  if (stop()) return setUp;

  for (const std::string& name : unknownVariables())
    setUp.found.push_back({SetUpPart::Environment,
                           {SetUpFinding::Grade::Warning,
                            name + " is set, but nimborax knows no variable of that name: a "
                                   "misspelt one? (nimborax(1) lists them)",
                            name}});

  if (setUp.lineRead && setUp.channelInRange) {
    const std::string& path = setUp.line.channelRecordFile;
    if (channel->whole() < 1) {
      error(SetUpPart::Channel, "channel " + channel->shown() + " rounds to " +
                                    std::to_string(channel->whole()) + ", outside 1 to " +
                                    std::to_string(kChannelCount));
    } else {
      if (const ReadStatus read = channelRecordStatus(path, channel->whole(), setUp.record);
          !read) {
        failed(SetUpPart::Channel, read);
      } else {
        setUp.recordRead = true;
        if (setUp.record.empty) {
          error(SetUpPart::Channel, noPortReason(*channel, path));
        } else if (PlatformStatus usable = portCheck(setUp.record.port); !usable) {
          error(SetUpPart::Channel, usable.message + unknownNamesNote(),
                usable.variable.empty() ? portVariable(setUp.record.port) : usable.variable);
        } else if (PlatformStatus storable = byteWriteProbe(kOutcomeFile); !storable) {
          // The channel's outcome is stored at the end of the call: a record that would refuse
          // it is found before the call is made for nothing.
          error(SetUpPart::Channel, storable.message);
        }
      }
    }
  }
  if (stop() || (channel && !setUp.channelInRange && stopAtFirstError)) return setUp;

  // A list written on Linux ends its lines nowhere for the readers: its sets run into one
  // another, and a call would select locations that are pieces of them.
  if (hasLoneLf(kRequestListFile)) {
    setUp.found.push_back({SetUpPart::RequestList,
                           {SetUpFinding::Grade::Error,
                            fileEndedReason(kRequestListFile, std::string(kRequestListFile)), "",
                            true}});
    if (stop()) return setUp;
  }
  if (const ReadStatus inputs = callInputsStatus(); !inputs) failed(SetUpPart::CallInputs, inputs);
  return setUp;
}

const SetUpFinding* EnvironmentSetUp::refusal() const {
  for (const Found& f : found)
    if (f.finding.grade == SetUpFinding::Grade::Error && f.item != Item::LockDirectory)
      return &f.finding;
  return nullptr;
}

const SetUpFinding* EnvironmentSetUp::of(Item item) const {
  for (const Found& f : found)
    if (f.item == item) return &f.finding;
  return nullptr;
}

EnvironmentSetUp readEnvironmentSetUp(bool judgeLockDirectory) {
  using Item = EnvironmentSetUp::Item;
  using Grade = SetUpFinding::Grade;
  EnvironmentSetUp env;
  const auto add = [&env](Item item, Grade grade, std::string reason, std::string variable) {
    env.found.push_back({item, {grade, std::move(reason), std::move(variable)}});
  };
  const auto refuse = [&](Item item, const PlatformStatus& status, const char* variable) {
    if (!status)
      add(item, Grade::Error, status.message, status.variable.empty() ? variable : status.variable);
  };
  refuse(Item::TraceCeiling, traceCeilingFromEnvironment(env.traceMaxBytes),
         "NIMBORAX_TRACE_MAX_BYTES");
  refuse(Item::Phone, phoneNumberFromEnvironment(kDefaultPhoneNumber, env.phone),
         "NIMBORAX_PHONE");
  refuse(Item::ReportCeiling, reportCeilingFromEnvironment(env.reportCeiling),
         "NIMBORAX_REPORT_MAX_BYTES");
  refuse(Item::CallBudget, callBudgetFromEnvironment(env.callBudget),
         "NIMBORAX_CALL_MAX_SECONDS");

  const char* lockSetting = environmentValue("NIMBORAX_LOCK_DIR");
  if (const PlatformStatus named = lockDirectoryFor(lockSetting, env.lockDirectory); !named) {
    env.lockSettingRead = false;
    add(Item::LockDirectory, Grade::Error, named.message, "NIMBORAX_LOCK_DIR");
  } else if (!env.lockDirectory.empty()) {
    std::string real;
    if (const PlatformStatus reached = resolveOwnDirectory(env.lockDirectory, real);
        reached.code == EPERM)
      add(Item::LockDirectory, Grade::Warning, "the lock directory: " + reached.message,
          "NIMBORAX_LOCK_DIR");
    else if (judgeLockDirectory)
      if (const PlatformStatus writable = probeLockDirectory(env.lockDirectory); !writable)
        add(Item::LockDirectory, Grade::Error, writable.message, "NIMBORAX_LOCK_DIR");
  }

  // The run log is opened as a regular file alone: a FIFO, a device or /dev/null is refused
  // by the run's open, and said here in its words.
  if (const PlatformStatus known = runLogPlaceFromEnvironment(env.runLog); !known)
    add(Item::RunLog, Grade::Warning, known.message, "NIMBORAX_SYSLOG");
  if (const std::string& log = env.runLog.file; !log.empty()) {
    if (const PlatformStatus links = ownLinksOnly(log, FileKinds::RegularOnly); links.code == EPERM)
      add(Item::RunLog, Grade::Warning, "the run log: " + links.message + ": a run goes on without it",
          "NIMBORAX_LOG");
    else if (!mayAppendTo(log, Rights::RunOwn))
      add(Item::RunLog, Grade::Warning,
          "the run log " + log + " cannot be written by this user: a run goes on without it",
          "NIMBORAX_LOG");
  }

  if (const char* trace = environmentValue("NIMBORAX_TRACE")) env.trace = trace;
  if (const std::string& trace = env.trace; !trace.empty()) {
    long uid = 0;
    unsigned permissions = 0;
    if (const PlatformStatus links = ownLinksOnly(trace); links.code == EPERM) {
      add(Item::Trace, Grade::Warning, "the trace: " + links.message + ": a run goes on without it",
          "NIMBORAX_TRACE");
    } else if (!mayAppendTo(trace, Rights::RunOwn)) {
      add(Item::Trace, Grade::Warning,
          "the trace " + trace + " cannot be written by this user: a run goes on without it",
          "NIMBORAX_TRACE");
    } else if (pathOwner(trace, uid, permissions)) {
      // A run keeps the call's traffic only in a file of its own user that no one else reads.
      if (const std::string refused = traceOwnerRefusal(uid, permissions, runUserId());
          !refused.empty())
        add(Item::Trace, Grade::Warning,
            "the trace " + trace + " " + refused + ": a run refuses it and goes on without it",
            "NIMBORAX_TRACE");
    }
  }
  return env;
}

}  // namespace nx
