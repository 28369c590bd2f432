#pragma once
#include <ostream>
#include <string>

namespace nx {

/// `nimborax --status`: one row per channel that NIMBORAX.DAT of the current directory holds
/// a byte for, with the byte and its meaning; when `logPath` is not empty, also the time and
/// the end of that channel's last run in that run log, which is read with the identity the
/// run writes it with (the run's own), from its end back and in pieces, so that a log of any
/// size, one long line too, costs little memory. Reads both files, writes neither.
/// Everything taken from a file is printed escaped. Gives the exit status: 0, also when
/// NIMBORAX.DAT is missing (which it says); 2 when a file is there but cannot be read.
int showOutcomeStatus(std::ostream& out, std::ostream& err, const std::string& logPath);

}  // namespace nx
