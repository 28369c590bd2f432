#pragma once
#include <string>

#include "core/run_context.h"

namespace nx {

/// Opens the input `name` to see that it can be read; throws FatalError when it cannot. A
/// missing file gets `needed` (what needs it, "" for nothing) after the file layer's reason,
/// and the pointer to the check (FatalError::CheckTellsMore); any other failure (a name
/// refused, a file its owner may not read) is said in the file layer's words alone.
void requireReadable(const std::string& name, const std::string& needed = "");

/// Whether some LF in the file `name` stands alone (not right after a CR) before its first
/// byte 26: the mark of a file written on Linux, whose lines end nowhere for the readers.
/// False too when the file cannot be read.
bool hasLoneLf(const std::string& name);

/// The reason of a file that ended before its reader had what it needs: its LF line ends when
/// it has them ("NIMBORAX.CFG has LF line ends, not CR LF: unix2dos NIMBORAX.CFG (package
/// dos2unix)"), else `shortWords` ("NIMBORAX.CFG ends before item 7 of 13"). The check shows
/// more of either: a run throws it with FatalError::CheckTellsMore.
std::string fileEndedReason(const std::string& name, const std::string& shortWords);

}  // namespace nx
