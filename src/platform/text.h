#pragma once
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
