#pragma once
#include <string_view>

namespace nx {

/// CR LF: the end of every line written to a file and of every command and answer sent on
/// the line (the few texts sent without it say so where they are sent).
inline constexpr std::string_view kLineEnd = "\r\n";

}  // namespace nx
