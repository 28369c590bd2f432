#pragma once
#include <string>

namespace nx {

/// The device that a channel record's port number names. NIMBORAX_PORT_<p> (p in decimal as
/// the record holds it, a minus sign for a negative value) gives the path; without it the
/// standard ports 1-4 and their base addresses 1016, 760, 1000 and 744 are /dev/ttyS0-3.
/// False, with `error` saying what to set, when the port maps to nothing.
bool devicePathForPort(int port, std::string& path, std::string& error);

}  // namespace nx
