#pragma once
#include <optional>
#include <ostream>
#include <string>

namespace nx {

/// `nimborax --check [CHANNEL]`: reads the working directory as a run would (NIMBORAX.CFG
/// through both of its readers, the channel record, port and device of CHANNEL when given,
/// the request list, the four headers, the environment) without opening the line and
/// without creating, writing or removing any file. Prints what it read as tables, then a
/// warning wherever the files mean something the operator probably did not, and an error
/// wherever a run would end with a fatal error or be refused. Gives the exit status: 0 when
/// there is nothing to say, 1 on a warning, 2 on an error.
int checkWorkingDirectory(const std::optional<std::string>& channel, std::ostream& out);

}  // namespace nx
