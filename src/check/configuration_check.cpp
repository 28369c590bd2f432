#include "check/configuration_check.h"

#include <map>
#include <vector>

#include "core/file_bytes.h"
#include "core/configuration.h"
#include "core/run_context.h"
#include "core/text_records.h"

namespace nx {
namespace {

constexpr double kHour = kLongestReplyTimeout;

using Id = ConfigItemId;

// The two readings of NIMBORAX.CFG: each item's own rule (line preparation's reading of items
// 1 to 6, continued as the settings reader reads items 7 to 13 when each of items 1 to 6 is a
// single number field: the items as the file means them), and the settings reader's.
using Reading = FieldRule ConfigItem::*;
constexpr Reading kMeant = &ConfigItem::rule;
constexpr Reading kBySettings = &ConfigItem::settingsRule;

// The settings the settings reader keeps, as a split of items 1 to 6 moves them.
constexpr Id kKeptSettings[] = {Id::ReplyTimeout, Id::ModemSetup, Id::LineColour,
                                Id::BulletColour, Id::DisplayCase};

std::string itemName(Id id) { return "item " + std::to_string(itemNumber(id)); }

/// One read of a scan: its value and where its bytes lie in the file: from its first byte
/// other than a blank to the end of what it consumed.
struct ItemAt {
  ItemValue value;
  std::size_t start = 0;
  std::size_t end = 0;
};

/// The reads one reader makes, in order, as far as the file allows. `endedAt` is the read
/// (from 1) that met the end of the file, 0 when every read was made; `tooLong` the run's
/// reason when that read was an item longer than it may be.
struct Scan {
  std::vector<ItemAt> items;
  int endedAt = 0;
  std::string tooLong;

  bool has(Id id) const { return itemIndex(id) < items.size(); }
  const ItemAt& operator[](Id id) const { return items[itemIndex(id)]; }
  ConfigValues values() const {
    ConfigValues values;
    for (std::size_t i = 0; i < items.size(); ++i) values.items[i] = items[i].value;
    return values;
  }
};

Scan scanConfig(const FileBytes& file, Reading reading) {
  Scan scan;
  TextReader in(kConfigFile);
  for (std::size_t i = 0; i < kConfigItemCount; ++i) {
    ItemAt item;
    item.start = file.skipBlanks(in.offset());
    if (const ReadStatus read = readItemStatus(in, itemAt(i), kConfigItems[i].*reading, item.value);
        !read) {
      scan.endedAt = static_cast<int>(i) + 1;
      if (read.kind == ReadStatus::Kind::TooLong) scan.tooLong = read.reason;
      return scan;
    }
    item.end = in.offset();
    scan.items.push_back(std::move(item));
  }
  return scan;
}

/// The file and both of its scans, which every part of the check below reads.
struct Scans {
  const FileBytes& file;
  Scan meant;
  Scan settings;

  std::string line(const ItemAt& item) const { return std::to_string(file.lineOf(item.start)); }
  bool endsAtComma(const ItemAt& item) const {
    return item.end > 0 && item.end <= file.bytes().size() && file.bytes()[item.end - 1] == ',';
  }
};

// What a run takes from an item, as the table's value column says it.
std::string shownValue(Id id, const ItemValue& item) {
  switch (id) {
    case Id::PreOpenSwitch:
      return shownText(item.text) +
             (preOpenSwitchOn(item.text) ? ": on, items 2 to 4 go to the port first" : ": off");
    case Id::LineSpeed:
      return item.number == 0 ? "0: the device's own speed and framing" : item.text + " bit/s";
    case Id::ReplyTimeout: return item.text + " s";
    case Id::DisplayCase: return item.text + ": " + std::string(caseModeName(caseModeOf(item.number)));
    default: return shownText(item.text);
  }
}

// Items 1 to 6 as line preparation reads them, 7 to 13 as the settings reader does: what a
// run takes from each, as far as the file holds them.
void showItems(CheckReport& report, const Scans& scans) {
  report.row({"item", "line", "setting", "value"});
  for (std::size_t i = 0; i < kConfigItemCount; ++i) {
    const Id id = itemAt(i);
    const Scan& scan = i < kLineItems ? scans.meant : scans.settings;
    if (!scan.has(id)) break;
    const ItemAt& item = scan[id];
    report.row({std::to_string(itemNumber(id)), scans.line(item), configItem(id).name,
                shownValue(id, item.value)});
  }
}

// A file that ends too soon for either reader, or holds an item too long for it: false when
// line preparation cannot read it.
bool reportEarlyEnd(CheckReport& report, const Scans& scans) {
  const Scan& meant = scans.meant;
  const Scan& settings = scans.settings;
  if (!meant.tooLong.empty() && meant.endedAt <= static_cast<int>(kLineItems)) {
    report.error(meant.tooLong + ": a run ends with a fatal error before the status box is drawn");
    return false;
  }
  if (meant.endedAt > 0 && meant.endedAt <= static_cast<int>(kLineItems)) {
    report.error(std::string(kConfigFile) + " ends before item " +
                 std::to_string(meant.endedAt) +
                 ": a run ends with a fatal error before the status box is drawn");
    return false;
  }
  if (!settings.tooLong.empty()) {
    // Line preparation reads up to the modem set-up string before the line is opened.
    report.error(settings.tooLong + ": a run ends with a fatal error" +
                 (settings.endedAt <= itemNumber(ConfigItemId::ModemSetup)
                      ? " before the status box is drawn"
                      : " at the settings step"));
  } else if (settings.endedAt > 0) {
    report.error(std::string(kConfigFile) + " ends before item " +
                 std::to_string(settings.endedAt) +
                 " of the settings reader: a run opens the line, then ends with a fatal "
                 "error at the settings step");
  }
  return true;
}

// A comma ends an item for both readers: two of items 1 to 6 on one line.
void warnLineItemsSharingALine(CheckReport& report, const Scans& scans) {
  std::map<long, std::vector<Id>> itemsOnLine;
  for (std::size_t i = 0; i < kLineItems; ++i)
    itemsOnLine[scans.file.lineOf(scans.meant.items[i].start)].push_back(itemAt(i));
  for (const auto& [lineNo, items] : itemsOnLine) {
    if (items.size() < 2) continue;
    std::string which, texts;
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::string sep = k == 0 ? "" : (k + 1 == items.size() ? " and " : ", ");
      which += sep + std::to_string(itemNumber(items[k]));
      texts += sep + shownText(scans.meant[items[k]].value.text);
    }
    report.warn(std::string(kConfigFile) + " line " + std::to_string(lineNo) + " holds items " +
                which + " (" + texts + "): a comma ends an item, so each later item is " +
                "read from the place of the one before it (see the table); items 1 to 6 can " +
                "hold no comma");
  }
}

// Which of items 1 to 6 the settings reader splits, and by what.
std::string splitLineItems(const Scans& scans) {
  std::string split;
  for (std::size_t i = 0; i < kLineItems; ++i) {
    const ItemAt& item = scans.meant.items[i];
    int pieces = 0;
    for (const ItemAt& field : scans.settings.items)
      if (field.start >= item.start && field.start < item.end) ++pieces;
    const std::string& text = item.value.text;
    if (pieces < 2 && text.find_first_of(" ,") == std::string::npos) continue;
    const char* what = text.find(' ') != std::string::npos ? "a blank" : "a comma";
    split += std::string(split.empty() ? "" : "; ") + itemName(itemAt(i)) + " " +
             shownText(text) + " (line " + scans.line(item) + ") holds " + what;
  }
  return split;
}

// Each kept setting that the split takes from an earlier place than its own item.
std::vector<std::string> movedSettings(const Scans& scans) {
  std::vector<std::string> details;
  for (Id id : kKeptSettings) {
    if (!scans.settings.has(id) || !scans.meant.has(id)) break;
    const ItemAt& got = scans.settings[id];
    const ItemAt& mean = scans.meant[id];
    if (got.value.text == mean.value.text) continue;
    const bool number = configItem(id).settingsRule == FieldRule::Number;
    const std::string unit = id == Id::ReplyTimeout ? " s" : "";
    const auto shown = [&](const ItemAt& item) {
      return number ? item.value.text + unit : shownText(item.value.text);
    };
    details.push_back(std::string(configItem(id).name) + " " + shown(got) + " (line " +
                      scans.line(got) + ") instead of " + shown(mean) + " (line " +
                      scans.line(mean) + ")");
  }
  return details;
}

// The settings reader takes items 1 to 6 as number fields, which end at a blank too: its
// seventh read is item 7 only when each of them is a single number field.
void warnSplitLineItems(CheckReport& report, const Scans& scans) {
  if (!scans.settings.has(kLastLineItem) ||
      scans.settings[kLastLineItem].end == scans.meant[kLastLineItem].end)
    return;
  const std::string split = splitLineItems(scans);
  report.warn(std::string(kConfigFile) + " " +
                  (split.empty() ? "items 1 to 6 are split by the settings reader" : split) +
                  ": the settings reader reads items 1 to 6 as numbers, which end at a "
                  "blank as well, so it takes each later setting from an earlier place:",
              movedSettings(scans));
}

// The reply time-out and the modem set-up string as the settings reader ends them.
void warnTimeOutAndModemSetup(CheckReport& report, const Scans& scans, bool timeoutToo) {
  const Scan& read = scans.settings;
  if (read.has(Id::ModemSetup) && scans.endsAtComma(read[Id::ModemSetup]))
    report.warn(std::string(kConfigFile) + " " + itemName(Id::ModemSetup) + ", the " +
                configItem(Id::ModemSetup).name + " " + shownText(read[Id::ModemSetup].value.text) +
                " (line " + scans.line(read[Id::ModemSetup]) +
                "), ends at a comma: the rest of its line is taken as item 9 and every later "
                "setting from the item before its own; put the string in double quotes");
  if (read.has(Id::ModemSetup) &&
      scans.file.lineOf(read[Id::ModemSetup].start) ==
          scans.file.lineOf(read[Id::ReplyTimeout].start) &&
      !scans.endsAtComma(read[Id::ReplyTimeout]))
    report.warn(std::string(kConfigFile) + " " + itemName(Id::ReplyTimeout) + ", the " +
                configItem(Id::ReplyTimeout).name + ", ends at a blank on line " +
                scans.line(read[Id::ReplyTimeout]) + ": the rest of that line, " +
                shownText(read[Id::ModemSetup].value.text) +
                ", is taken as the modem set-up string");
  if (timeoutToo && read.has(Id::ReplyTimeout)) {
    const ItemValue& timeout = read[Id::ReplyTimeout].value;
    if (timeout.number > kHour)
      report.warn("the reply time-out of " + timeout.text +
                  " s is over an hour: a modem or service that stops answering holds the "
                  "line that long");
    else if (timeout.number <= 0)
      report.warn("the reply time-out of " + timeout.text +
                  " s ends every wait for a reply at once");
  }
}

}  // namespace

void checkConfiguration(CheckReport& report, const SetUp& setUp) {
  FileBytes file;
  // Thirteen items at their longest are a few kilobytes: a larger file is looked at no
  // further than this, as the readers read no item past its bound.
  constexpr std::size_t kConfigLooked = 1024 * 1024;
  if (const PlatformStatus loaded = file.load(kConfigFile, File::Mode::Input, kConfigLooked);
      !loaded) {
    const std::string& why = loaded.message;
    report.section(std::string(kConfigFile) + ": cannot be read");
    report.error(why + ": a run ends with a fatal error before the status box is drawn");
    return;
  }
  const LineEnds ends = file.lineEnds();
  report.section(std::string(kConfigFile) + ": " + ends.describe());
  if (ends.troubling())
    report.warn(lineEndAdvice(kConfigFile, ends, "the items of lines ended by a lone LF run "
                                                 "into one another"));

  const Scans scans{file, scanConfig(file, kMeant), scanConfig(file, kBySettings)};
  showItems(report, scans);
  if (!reportEarlyEnd(report, scans)) return;
  // The preflight's error says what a split or a time-out means to the run; the warnings
  // that would say it again are left out.
  const std::vector<SetUpFinding> faults =
      setUp.lineRead ? setUp.of(SetUpPart::Configuration) : std::vector<SetUpFinding>{};
  warnLineItemsSharingALine(report, scans);
  if (faults.empty()) warnSplitLineItems(report, scans);
  warnTimeOutAndModemSetup(report, scans, faults.empty());
  for (const SetUpFinding& fault : faults) report.error(fault.reason + ": " + kEndsBeforeTheLine);
}

}  // namespace nx
