#pragma once
#include <string>

namespace nx {

/// The command-line arguments of process `pid` after its program name, joined by blanks ("" when
/// they cannot be read).
std::string processArguments(long pid);

/// Whether process `pid` runs this very program: its executable is the file this process runs
/// (or, where that cannot be seen, its name is this process's). False for a process that is
/// gone or whose program cannot be told.
bool runsThisProgram(long pid);

}  // namespace nx
