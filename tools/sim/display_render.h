#pragma once
#include <string>
#include <string_view>

namespace sim {

/// Turns the bytes of a display file into text for a terminal: byte 3 and the colour
/// character after it (0-9, A-F in either case: the 16 text colours) become an SGR colour
/// when `colour` is on and vanish otherwise; byte 249 is a bullet ("*" without colour);
/// other bytes 128-255 are their code page 437 characters in UTF-8; CR LF is a line end.
std::string renderDisplay(std::string_view bytes, bool colour);

}  // namespace sim
