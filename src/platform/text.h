#pragma once
#include <string>
#include <string_view>

namespace nx {

/// CR LF: the end of every line written to a file and of every command and answer sent on
/// the line (the few texts sent without it say so where they are sent).
inline constexpr std::string_view kLineEnd = "\r\n";

/// `text` without blanks (32 only; tabs stay) at either end.
inline std::string_view trimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace nx

/// `text` safe to print on a terminal: bytes outside printable ASCII (controls such as ESC,
/// DEL, and every byte from 128) as \xNN, a backslash as \\; the rest as it is.
inline std::string escapedForTerminal(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || c >= 127) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}
