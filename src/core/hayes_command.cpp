#include "core/hayes_command.h"

namespace nx {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The offset just past the digits from `at`.
std::size_t pastDigits(std::string_view line, std::size_t at) {
  while (at < line.size() && isDigit(line[at])) ++at;
  return at;
}

// Past a quoted string that opens at `at`: its closing quote, or the line's end.
std::size_t pastQuoted(std::string_view line, std::size_t at) {
  const std::size_t close = line.find('"', at + 1);
  return close == std::string_view::npos ? line.size() : close + 1;
}

// The D of one command line (no CR or LF in it), as an offset into the line.
std::optional<std::size_t> dialInLine(std::string_view line) {
  std::size_t at = 0;
  for (; at + 1 < line.size(); ++at)
    if (upper(line[at]) == 'A' && upper(line[at + 1]) == 'T') break;
  if (at + 1 >= line.size()) return std::nullopt;
  at += 2;
  while (at < line.size()) {
    const char c = upper(line[at]);
    if (c == 'D') return at;
    if (c == '&' || c == '\\' || c == '%') {
      at = pastDigits(line, at + 2);
    } else if (c == 'S') {
      at = pastDigits(line, at + 1);
      if (at < line.size() && line[at] == '=') {
        const std::size_t value = pastDigits(line, at + 1);
        at = value > at + 1 ? value : at + 2;  // digits, or the one character standing there
      } else if (at < line.size() && line[at] == '?') {
        ++at;
      }
    } else if (c == '+') {
      // An extended command runs to the next ";" outside a quoted string.
      while (at < line.size() && line[at] != ';')
        at = line[at] == '"' ? pastQuoted(line, at) : at + 1;
    } else if (c == '"') {
      at = pastQuoted(line, at);
    } else if (c >= 'A' && c <= 'Z') {
      at = pastDigits(line, at + 1);
    } else {
      ++at;  // a blank, ";", "?", "=" or other punctuation
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> dialCommandAt(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (const auto at = dialInLine(text.substr(start, end - start))) return start + *at;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace nx
