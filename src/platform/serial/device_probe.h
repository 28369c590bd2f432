#pragma once
#include <string>

#include "platform/system/failure.h"

namespace nx {

/// Where the kernel lists the devices of the system console.
inline constexpr const char* kConsoleListFile = "/sys/class/tty/console/active";

/// Whether the device at `path` could be the channel's modem, asked without opening it (an
/// open raises the modem's DTR): a failure names the device and what to do when it does not
/// exist (code ENOENT), is no serial device (ENOTTY: a regular file, /dev/null), is the
/// system console (EBUSY: a device that `consoleList` names, or /dev/console) or cannot be
/// read and written with the run's own identity (EACCES: its owner, group and mode, and the
/// group to join).
PlatformStatus probeSerialDevice(const std::string& path,
                                 const std::string& consoleList = kConsoleListFile);

/// "user 1000 (uucp)": the run's own user, as the reasons above name it.
std::string runUserName();

/// "user root and group dialout (crw-rw----)": the owner, group and mode of what `path`
/// names, for a reason; "" when it cannot be looked at.
std::string ownerAndGroup(const std::string& path);

/// Whether the group of what `path` names may write it.
bool groupMayWrite(const std::string& path);

/// The name of the group of `path` ("dialout"), or its number; "" when it cannot be looked at.
std::string groupName(const std::string& path);

}  // namespace nx
