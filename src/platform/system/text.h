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

/// Text from outside (a file or process name, a configuration value, bytes from the line) as it
/// may be printed to a terminal, a log file or syslog: bytes 32 to 126 stay, every other byte
/// is shown as \xNN in lower-case hex (ESC as \x1b), so nothing printed acts on the terminal
/// that shows it. The result is printable ASCII, which this leaves as it is.
inline std::string escapedText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b <= 126) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace nx
