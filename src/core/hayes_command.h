#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace nx {

/// Where `text`, sent to a Hayes modem, would make it dial: the offset of the basic command D
/// ("ATDT5551234", "ATX4D", "at dl"), or none. Each line of the text (CR or LF ends one) is a
/// command line from its first "AT" in either letter case (the modem hunts for it and drops
/// what stands before); after it, as the modem parses: blanks are passed over; a letter is a
/// basic command with an optional number behind it, and D takes the rest of the line; &, \ and
/// % each make a command of the next character and its number (&D2, \D, %C1); Sn=v sets a
/// register to a value of digits (or of the one character that stands there, S7=D) and Sn?
/// reads one; + begins an extended command that runs to the next ";"; a quoted string is
/// passed over whole.
std::optional<std::size_t> dialCommandAt(std::string_view text);

}  // namespace nx
