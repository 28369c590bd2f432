#pragma once
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace nx {

/// What `--check` prints: sections of tables as it reads, then every warning and error in
/// the order found, then a count. Columns are padded to their widest cell.
class CheckReport {
 public:
  explicit CheckReport(std::ostream& out) : out_(out) {}

  /// A blank line, then the section's title.
  void section(const std::string& title);
  /// One row of the current table; the table is printed by the next section() or finish().
  void row(std::vector<std::string> cells);
  /// The file means something the operator probably did not; `details` are further lines,
  /// indented below it.
  void warn(const std::string& text, const std::vector<std::string>& details = {});
  /// Something that ends a run with a fatal error, or stops it before it starts.
  void error(const std::string& text, const std::vector<std::string>& details = {});
  /// Prints the findings and the count; gives the exit status: 0 none, 1 warnings, 2 errors.
  int finish();

 private:
  static constexpr std::size_t kWidth = 79;
  void flushTable();
  // A finding's text and its detail lines, wrapped at kWidth between words.
  void finding(const std::string& text, const std::vector<std::string>& details);
  void wrap(const std::string& text, const std::string& first, const std::string& rest);

  std::ostream& out_;
  std::vector<std::vector<std::string>> table_;
  std::vector<std::string> findings_;
  int warnings_ = 0;
  int errors_ = 0;
};

/// A text as read, in double quotes, with every byte that is not printable ASCII (and the
/// quote and backslash) escaped: \r, \n, \t, else \xNN; cut to `limit` bytes with "..." after.
std::string shownText(std::string_view text, std::size_t limit = 40);

/// What follows the reason of an input that a run refuses before anything reaches the modem.
inline constexpr const char* kEndsBeforeTheLine =
    "a run ends with a fatal error before it opens the line";

/// "1 set", "3 sets".
std::string counted(long n, std::string_view noun);

}  // namespace nx
