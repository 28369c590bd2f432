#pragma once
#include <string>

#include "platform/system/failure.h"

namespace nx {

/// The device that a channel record's port number names. NIMBORAX_PORT_<p> (p in decimal as
/// the record holds it, a minus sign for a negative value) gives the path; without it the
/// standard ports 1-4 and their base addresses 1016, 760, 1000 and 744 are /dev/ttyS0-3.
/// A failure saying what to set when the port maps to nothing.
PlatformStatus devicePathForPort(int port, std::string& path);

}  // namespace nx
