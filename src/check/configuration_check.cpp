#include "check/configuration_check.h"

#include <map>
#include <vector>

#include "check/file_bytes.h"
#include "core/configuration.h"
#include "core/run_context.h"
#include "core/text_records.h"

namespace nx {
namespace {

constexpr double kHour = 3600;
constexpr int kItemCount = static_cast<int>(kConfigItems.size());

// The two readings of NIMBORAX.CFG: each item's own rule (line preparation's reading of items
// 1 to 6, continued as the settings reader reads items 7 to 13 when each of items 1 to 6 is a
// single number field: the items as the file means them), and the settings reader's.
using Reading = FieldRule ConfigItem::*;
constexpr Reading kMeant = &ConfigItem::rule;
constexpr Reading kBySettings = &ConfigItem::settingsRule;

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

Scan scanConfig(const FileBytes& file, Reading reading, int reads) {
  Scan scan;
  TextReader in(kConfigFile);
  for (int i = 0; i < reads; ++i) {
    ItemAt item;
    item.start = file.skipBlanks(in.offset());
    try {
      ItemValue value = readItem(in, kConfigItems[static_cast<std::size_t>(i)].*reading);
      item.text = std::move(value.text);
      item.number = value.number;
    } catch (const FatalError&) {
      scan.endedAt = i + 1;
      return scan;
    }
    item.end = in.offset();
    scan.items.push_back(std::move(item));
  }
  return scan;
}


std::string caseName(double mode) {
  if (mode == 2) return "lower case";
  if (mode == 3) return "upper case";
  return "title case";
}

bool endsAtComma(const FileBytes& file, const ItemAt& item) {
  return item.end > 0 && item.end <= file.bytes().size() && file.bytes()[item.end - 1] == ',';
}

}  // namespace

ConfigView checkConfiguration(CheckReport& report) {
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

  const Scan meant = scanConfig(file, kMeant, kItemCount);
  const Scan settings = scanConfig(file, kBySettings, kItemCount);
  const auto line = [&](const ItemAt& item) { return std::to_string(file.lineOf(item.start)); };

  report.row({"item", "line", "setting", "value"});
  // Items 1 to 6 as line preparation reads them, 7 to 13 as the settings reader does: what a
  // run takes from each.
  for (int i = 0; i < kItemCount; ++i) {
    const Scan& scan = i < kLineItems ? meant : settings;
    if (i >= static_cast<int>(scan.items.size())) break;
    const ItemAt& item = scan.items[static_cast<std::size_t>(i)];
    std::string value;
    switch (i) {
      case 0:
        value = shownText(item.text) + (preOpenSwitchOn(item.text)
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
    report.row({std::to_string(i + 1), line(item), kConfigItems[static_cast<std::size_t>(i)].name,
                value});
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
      details.push_back(std::string(kConfigItems[at].name) + " " +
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

}  // namespace nx
