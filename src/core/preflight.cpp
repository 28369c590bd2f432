#include "core/preflight.h"

#include <algorithm>
#include <map>

#include "core/call_inputs.h"
#include "core/file_reasons.h"
#include "core/request_list.h"
#include "core/number_scan.h"
#include "core/text_records.h"
#include "platform/files/file.h"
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
    try {
      read.value = readItem(in, itemAt(i), settingsReader ? item.settingsRule : item.rule);
    } catch (const FatalError&) {
      break;
    }
    read.end = in.offset();
    items.push_back(std::move(read));
  }
  return items;
}

/// The first `size` bytes of NIMBORAX.CFG, to tell on which line an item stands.
struct ConfigLines {
  std::string bytes;

  explicit ConfigLines(std::size_t size) {
    File in;
    if (!in.open(kConfigFile, File::Mode::Input)) return;
    bytes.resize(size);
    std::size_t got = 0;
    if (!in.readAt(0, bytes.data(), size, got)) got = 0;
    bytes.resize(got);
  }
  // The line (from 1) of the first byte other than a blank at or after `offset`, counting
  // lines as an editor shows them: CR LF, a lone CR and a lone LF each end one.
  long lineOf(std::size_t offset) const {
    while (offset < bytes.size() && bytes[offset] == ' ') ++offset;
    long line = 1;
    for (std::size_t i = 0; i < offset && i < bytes.size(); ++i) {
      if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')))
        ++line;
    }
    return line;
  }
  std::string line(const ItemAt& item) const { return std::to_string(lineOf(item.start)); }
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Where items 1 to 6 hold what splits them for the settings reader: an item with a blank,
// else a line that holds two of them, split by a comma.
std::string whatSplits(const std::vector<ItemAt>& meant, const ConfigLines& lines) {
  for (std::size_t i = 0; i < kLineItems; ++i) {
    const std::string& text = meant[i].value.text;
    if (text.find(' ') != std::string::npos)
      return "item " + std::to_string(i + 1) + " " + quoted(text) + " (line " +
             lines.line(meant[i]) + ") holds a blank";
  }
  std::map<long, std::vector<std::size_t>> onLine;
  for (std::size_t i = 0; i < kLineItems; ++i) onLine[lines.lineOf(meant[i].start)].push_back(i);
  for (const auto& [line, items] : onLine) {
    if (items.size() < 2) continue;
    std::string which, texts;
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::string sep = k == 0 ? "" : (k + 1 == items.size() ? " and " : ", ");
      which += sep + std::to_string(items[k] + 1);
      texts += sep + quoted(meant[items[k]].value.text);
    }
    return "line " + std::to_string(line) + " holds items " + which + " (" + texts +
           "), split by a comma";
  }
  return "items 1 to 6 hold a blank or a comma";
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
std::optional<std::string> configurationFault() {
  const std::vector<ItemAt> meant = scanItems(false);
  const std::vector<ItemAt> settings = scanItems(true);
  const std::size_t timeoutAt = itemIndex(Id::ReplyTimeout);
  if (settings.size() <= timeoutAt || meant.size() < kLineItems) return std::nullopt;
  const ItemAt& timeout = settings[timeoutAt];
  if (timeoutMakesSense(timeout.value.number)) return std::nullopt;
  const ConfigLines lines(settings.back().end + 1);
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
  const auto stop = [&] { return stopAtFirstError && setUp.firstError() != nullptr; };
  setUp.channelInRange = channel && channel->inRange();

  try {
    setUp.line = readLineSettings();
    setUp.lineRead = true;
    if (const auto fault = configurationFault()) error(SetUpPart::Configuration, *fault);
    // The number is the host's alone: no stored string may dial through its modem.
    if (!stop()) refuseDialCommands(setUp.line, readModemSetupString());
  } catch (const FatalError& e) {
    error(SetUpPart::Configuration, e.what());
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
      try {
        setUp.record = readChannelRecord(path, channel->whole());
        setUp.recordRead = true;
        if (setUp.record.empty) {
          error(SetUpPart::Channel, noPortReason(*channel, path));
        } else if (PlatformStatus usable = portCheck(setUp.record.port); !usable) {
          error(SetUpPart::Channel, usable.message + unknownNamesNote(),
                usable.variable.empty() ? portVariable(setUp.record.port) : usable.variable);
        }
      } catch (const FatalError& e) {
        error(SetUpPart::Channel, e.what());
      }
    }
  }
  if (stop() || (channel && !setUp.channelInRange && stopAtFirstError)) return setUp;

  // A list written on Linux ends its lines nowhere for the readers: its sets run into one
  // another, and a call would select locations that are pieces of them.
  if (hasLoneLf(kRequestListFile)) {
    error(SetUpPart::RequestList,
          fileEndedReason(kRequestListFile, std::string(kRequestListFile)));
    if (stop()) return setUp;
  }
  try {
    checkCallInputs();
  } catch (const FatalError& e) {
    error(SetUpPart::CallInputs, e.what());
  }
  return setUp;
}

}  // namespace nx
