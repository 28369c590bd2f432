#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

/// The service's four report kinds, in the order the program asks for them.
enum class Kind { Local, Regional, Zone, Recreational };

/// The service command of a kind: LFP, FA, ZFP, REC.
const char* commandOf(Kind kind);

/// The kind of a command (letter case ignored); false for anything else.
bool kindFromCommand(std::string_view command, Kind& kind);

/// Letters a-z turned into A-Z, nothing else changed.
std::string upperCase(std::string_view text);

/// The report texts the service can send, by location identifier (kept upper-cased) and kind.
/// Texts are CR LF lines ending in CR LF.
class ReportLibrary {
 public:
  /// Starts with the built-in locations.
  ReportLibrary();

  /// Adds or replaces texts from DIR/<ID>.<KIND> files. False with `error` when DIR cannot
  /// be read; a file named otherwise is passed over. `warning` names files whose text would
  /// stop the program's capture early.
  bool loadDirectory(const std::string& dir, std::string& error, std::string& warning);

  /// When on, every identifier is known and one without texts gets a made-up report.
  void setAnyLocation(bool on) { anyLocation_ = on; }

  bool knows(std::string_view id) const;

  /// A one-line description of the location for the speed question's heading.
  std::string title(std::string_view id) const;

  /// The text for `id` and `kind`: its report, a made-up one (any location), a "no report"
  /// line for a known location without that kind, or a "no reports on file" line.
  std::string report(std::string_view id, Kind kind) const;

 private:
  struct Entry {
    std::string title;
    std::array<std::optional<std::string>, 4> texts;
  };
  std::map<std::string, Entry> entries_;
  bool anyLocation_ = false;
};

/// Makes exactly `bytes` bytes of report-like text in lines of 70 characters (CR LF
/// included), with no "?" in it, a piece at a time so that huge reports need no memory.
class BigReport {
 public:
  explicit BigReport(long long bytes) : remaining_(bytes) {}
  /// Appends up to about `max` further bytes to `out`; false once everything was given.
  bool next(std::string& out, std::size_t max);
  long long remaining() const { return remaining_; }

 private:
  long long remaining_;
  long long line_ = 0;
};

/// The texts that must never appear in what the service sends, since they would end one of
/// the program's waits or captures at the wrong place. Empty when `text` is clean.
std::string forbiddenTextIn(std::string_view text);

}  // namespace sim
