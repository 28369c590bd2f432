#pragma once
#include <string>

namespace nx {

/// The command-line arguments of process `pid` after its program name, joined by blanks ("" when
/// they cannot be read).
std::string processArguments(long pid);

}  // namespace nx
