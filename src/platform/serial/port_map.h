#pragma once
#include <string>

#include "platform/system/failure.h"

namespace nx {

/// The variable that maps a channel record's port number: "NIMBORAX_PORT_<p>", p in decimal
/// as the record holds it (a minus sign for a negative value).
std::string portVariable(int port);

/// The device (or network port) that a channel record's port number names: the value of
/// portVariable(port). A port is used only where the environment maps it: there is no
/// standard device, so a record never reaches a line the operator did not name. A failure
/// (code ENOENT) saying which variable to set when it is not set or empty.
PlatformStatus devicePathForPort(int port, std::string& path);

}  // namespace nx
