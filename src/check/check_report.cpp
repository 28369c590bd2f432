/*
 * Holds the two halves of a check's output apart until each can be laid out. Table rows wait in
 * table_ until the next section or the finish, because a column's width is known only once its
 * last row is in. Findings are wrapped as they arrive and wait in findings_, so they print below
 * the tables even when found between rows. finish comes last: it writes what is still held and
 * turns the counts into the exit status.
 */
#include "check/check_report.h"

#include <algorithm>
#include <cstdio>


namespace nx {

void CheckReport::section(const std::string& title) {
  flushTable();
  out_ << '\n' << title << '\n';
}

void CheckReport::row(std::vector<std::string> cells) { table_.push_back(std::move(cells)); }

// Rows may differ in length, so width grows to the longest one. A row's last cell gets no padding.
// In a column 4 wide, the cell "1" is followed by 4 - 1 + 1 = 4 blanks, then by the next cell's
// own leading blank.
void CheckReport::flushTable() {
  std::vector<std::size_t> width;
  for (const auto& cells : table_) {
    if (width.size() < cells.size()) width.resize(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) width[i] = std::max(width[i], cells[i].size());
  }
  for (const auto& cells : table_) {
    std::string line = " ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      line += ' ';
      line += cells[i];
      if (i + 1 < cells.size()) line.append(width[i] - cells[i].size() + 1, ' ');
    }
    out_ << line << '\n';
  }
  table_.clear();
}

void CheckReport::finding(const std::string& text, const std::vector<std::string>& details) {
  wrap(text, "", "  ");
  for (const std::string& d : details) wrap(d, "    ", "      ");
}

void CheckReport::wrap(const std::string& text, const std::string& first,
                       const std::string& rest) {
  std::string line = first;
  bool empty = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The test on empty lets a word longer than kWidth stand uncut on its own line instead of
    // pushing out a line of bare indent.
    if (!empty && line.size() + 1 + word.size() > kWidth) {
      findings_.push_back(line);
      line = rest;
      empty = true;
    }
    if (!empty) line += ' ';
    line += word;
    empty = false;
    at = end + 1;
  }
  findings_.push_back(line);
}

void CheckReport::warn(const std::string& text, const std::vector<std::string>& details) {
  ++warnings_;
  finding("warning: " + text, details);
}

void CheckReport::error(const std::string& text, const std::vector<std::string>& details) {
  ++errors_;
  finding("error: " + text, details);
}

int CheckReport::finish() {
  flushTable();
  out_ << '\n';
  for (const std::string& f : findings_) out_ << f << '\n';
  if (!findings_.empty()) out_ << '\n';
  if (warnings_ == 0 && errors_ == 0) {
    out_ << "Nothing to warn about.\n";
  } else {
    std::string count;
    if (errors_ > 0) count = counted(errors_, "error");
    if (errors_ > 0 && warnings_ > 0) count += ", ";
    if (warnings_ > 0) count += counted(warnings_, "warning");
    out_ << count << ".\n";
  }
  out_.flush();
  // A failed write gives 2 even without findings, so lost output cannot pass for status 0.
  if (!out_) return 2;
  return errors_ > 0 ? 2 : (warnings_ > 0 ? 1 : 0);
}

std::string shownText(std::string_view text, std::size_t limit) {
  std::string out = "\"";
  const std::size_t shown = std::min(text.size(), limit);
  for (std::size_t i = 0; i < shown; ++i) {
    // Where char is signed, byte 0xE9 would otherwise widen to a negative int and %02x would print
    // more than two digits.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  if (shown < text.size()) out += "...";
  return out;
}

std::string counted(long n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

}  // namespace nx
