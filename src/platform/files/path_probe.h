#pragma once
#include <string>

#include "platform/files/owner_rights.h"
#include "platform/system/failure.h"

namespace nx {

// What --check asks of a name without opening it, with the identity the run uses for that
// name (owner_rights.h): the kernel answers as it would answer the run, never as root.

/// Whether `path` names anything (a dangling link counts as nothing).
bool pathExists(const std::string& path, Rights rights = Rights::DirectoryOwner);

/// Whether the name `path` itself stands in its directory (a dangling link counts).
bool nameExists(const std::string& path, Rights rights = Rights::DirectoryOwner);

/// Whether the run could append to `path`: write the file where it exists, else make it in
/// its directory.
bool mayAppendTo(const std::string& path, Rights rights);

/// The user who owns what `path` names and its permission bits (0644).
PlatformStatus pathOwner(const std::string& path, long& uid, unsigned& permissions);

/// The run's own user (its effective uid).
long runUserId();

/// The current directory's path; "" when it cannot be told.
std::string currentDirectory();

}  // namespace nx
