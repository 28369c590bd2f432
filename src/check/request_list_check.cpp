#include "check/request_list_check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/file_bytes.h"
#include "core/report_kind.h"
#include "core/request_list.h"
#include "core/run_context.h"
#include "core/text_records.h"

namespace nx {
namespace {

const std::string kList = kRequestListFile;

/// A set as the first pass accepts it, numbered, with the line its identifier stands on.
struct ListedSet {
  ReportSet set;
  long number = 0;
  long line = 0;
};

/// The first pass as the check walks it: the sets a run fetches, those it never reads, and
/// where the run's own reading fails.
struct ListWalk {
  std::vector<ListedSet> fetched;  // at most the 1000 a run fetches
  long sets = 0;                   // every set in the file, those past the 1000th included
  long firstUnreadLine = 0;        // the line of the first set a run never reads
  std::optional<std::string> failure;  // why the run's first pass ends with a fatal error
};

// An empty identifier between commas (or in quotes) is passed over: the next field is then
// taken as an identifier, which is rarely what the line meant. Told once, at the next set
// (or at the end of the list).
struct EmptyIdentifier {
  long line = 0;

  void seen(const FileBytes& file, std::size_t start, std::size_t end) {
    const std::string_view bytes = std::string_view(file.bytes()).substr(start, end - start);
    if (line == 0 && bytes.find_first_of(",\"") != std::string_view::npos)
      line = file.lineOf(start);
  }
  void tell(CheckReport& report, const ListedSet* next) {
    if (line == 0) return;
    std::string text = kList + " line " + std::to_string(line) +
                       ": an empty identifier is passed over";
    if (next)
      text += ", and the next field, " + shownText(next->set.identifier) + " (line " +
              std::to_string(next->line) + "), is taken as the identifier of set " +
              std::to_string(next->number);
    report.warn(text);
    line = 0;
  }
};

// What a run has done by the time its first pass fails at the end of the list after
// `fetched` sets: before the call it reads the list only as far as that end.
std::string failedAfter(long fetched) {
  return fetched == 0 ? "a run logs in, then ends with a fatal error, fetching nothing"
                      : "a run fetches the sets before it, then ends with a fatal error and "
                        "formats none";
}

// One field of set `number`: by the run's own reader (bounded) while a run reads the list,
// whole past the sets it reads.
ReadStatus readField(TextReader& in, long number, bool runReads, std::string& field) {
  return runReads ? listFieldStatus(in, static_cast<int>(number), field)
                  : textFieldStatus(in, field);
}

// A field the run refuses before the call (one longer than it takes), in the run's words.
std::string refusedField(const ReadStatus& refused, long line) {
  return refused.reason + " (line " + std::to_string(line) + "): " + kEndsBeforeTheLine;
}

// The next set's identifier, as the first pass reads it; a read that fails is told in `walk`
// while the run still reads the list, and ends the walk.
std::optional<std::string> readIdentifier(TextReader& in, const FileBytes& file, ListWalk& walk,
                                          bool runReads) {
  const long line = file.lineOf(file.skipBlanks(in.offset()));
  std::string identifier;
  const ReadStatus read = readField(in, walk.sets + 1, runReads, identifier);
  if (read) return identifier;
  if (!runReads) return std::nullopt;
  if (read.kind == ReadStatus::Kind::PastEnd)
    walk.failure = kList + " ends in blanks on line " + std::to_string(line) + ", where a " +
                   "run looks for " + (walk.sets == 0 ? "the first" : "another") +
                   " identifier: " + failedAfter(walk.sets) + ", saying \"" + read.reason +
                   "\"; remove the blanks";
  else
    walk.failure = refusedField(read, line);
  return std::nullopt;
}

// The four flags of a set; false, with the failure told while the run reads the list, when
// the file ends before them or a flag is longer than the run takes.
bool readFlags(TextReader& in, const FileBytes& file, ListedSet& listed, ListWalk& walk,
               bool runReads) {
  for (std::string& flag : listed.set.flags) {
    const long line = file.lineOf(file.skipBlanks(in.offset()));
    std::string field;
    const ReadStatus read = readField(in, listed.number, runReads, field);
    if (!read) {
      if (!runReads) return false;
      if (read.kind == ReadStatus::Kind::PastEnd)
        walk.failure = kList + " ends inside set " + std::to_string(listed.number) + " (" +
                       shownText(listed.set.identifier) + ", line " +
                       std::to_string(listed.line) + ") before its four flags: " +
                       failedAfter(walk.sets - 1);
      else
        walk.failure = refusedField(read, line);
      return false;
    }
    flag = field.empty() ? "" : std::string(1, upperLetter(field[0]));
  }
  return true;
}

// Walks the list as the first pass does, and on past its 1000th set to count the rest,
// which a run never reads (a failure there is none of the run's).
ListWalk walkList(CheckReport& report, const FileBytes& file) {
  ListWalk walk;
  EmptyIdentifier empty;
  TextReader in(kList);
  while (!atFileEnd(in)) {
    const bool runReads = walk.sets < kMaxReportSets;
    const std::size_t start = file.skipBlanks(in.offset());
    const std::optional<std::string> identifier = readIdentifier(in, file, walk, runReads);
    if (!identifier) break;
    if (identifier->empty()) {
      empty.seen(file, start, in.offset());
      continue;
    }
    ListedSet listed{ReportSet{*identifier, {}}, ++walk.sets, file.lineOf(start)};
    empty.tell(report, &listed);
    if (!readFlags(in, file, listed, walk, runReads)) break;
    if (runReads)
      walk.fetched.push_back(std::move(listed));
    else if (walk.firstUnreadLine == 0)
      walk.firstUnreadLine = listed.line;
  }
  empty.tell(report, nullptr);
  return walk;
}

// The table of the sets a run fetches, and what they ask for.
KindsAsked showSets(CheckReport& report, const ListWalk& walk) {
  KindsAsked asked;
  if (walk.fetched.empty()) return asked;
  std::vector<std::string> titles = {"set", "line", "identifier"};
  for (const ReportKindInfo& kind : kReportKinds) titles.emplace_back(kind.name);
  report.row(std::move(titles));
  for (const ListedSet& listed : walk.fetched) {
    std::vector<std::string> cells = {std::to_string(listed.number), std::to_string(listed.line),
                                      shownText(listed.set.identifier)};
    for (const ReportKindInfo& kind : kReportKinds) {
      const bool wanted = listed.set.requests(kind.kind);
      const auto at = static_cast<std::size_t>(kind.kind);
      if (wanted && asked.sets[at]++ == 0) asked.first[at] = listed.number;
      cells.push_back(wanted ? "Y" : "-");
    }
    report.row(std::move(cells));
  }
  return asked;
}

}  // namespace

KindsAsked checkRequestList(CheckReport& report, bool lineEndsRefused) {
  FileBytes file;
  if (const PlatformStatus loaded = file.load(kList); !loaded) {
    const std::string& why = loaded.message;
    report.section(kList + ": cannot be read");
    report.error(why + ": " + kEndsBeforeTheLine);
    return {};
  }
  const LineEnds ends = file.lineEnds();
  if (ends.troubling() && !lineEndsRefused)
    report.warn(lineEndAdvice(kList, ends,
                              "the fields of lines ended by a lone LF run into one another, as "
                              "the sets read show"));

  ListWalk walk = walkList(report, file);
  if (walk.failure) {
    report.error(*walk.failure);
  } else if (walk.sets > kMaxReportSets) {
    report.warn(kList + " holds " + std::to_string(walk.sets) + " sets: a run fetches the first " +
                std::to_string(kMaxReportSets) + " and never reads the rest (from line " +
                std::to_string(walk.firstUnreadLine) + ")");
  }
  report.section(kList + ": " + ends.describe() + ", " +
                 counted(static_cast<long>(walk.fetched.size()), "set"));
  return showSets(report, walk);
}

}  // namespace nx
