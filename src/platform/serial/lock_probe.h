#pragma once
#include <string>

#include "platform/system/failure.h"

namespace nx {

/// What a user who may not make lock files in `dir` can do about it: "it belongs to user root
/// and group uucp (drwxrwxr-x), and user 1000 (nimborax) may not write it; add the user to
/// group uucp, or set NIMBORAX_LOCK_DIR to a lock directory that a group of the user may
/// write". Never only the way out of locking: a getty or cu shares the line by its locks.
std::string lockDirectoryAdvice(const std::string& dir);

/// Whether the run, with its own identity, could make the lock files of a device in `dir`,
/// asked without making any: a failure (code EACCES and the like) naming the directory, the
/// reason and lockDirectoryAdvice; or the lock's own refusal (code EPERM) of a directory that
/// is no place for locks (see openLockDirectory).
PlatformStatus probeLockDirectory(const std::string& dir);

/// The number of a living process other than this one that a lock file of `devicePath` in
/// `dir` names (a getty, cu, another run), read as a run reads it; 0 when none does.
long livingLockHolder(const std::string& dir, const std::string& devicePath);

}  // namespace nx
