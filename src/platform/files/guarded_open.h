#pragma once
#include <sys/types.h>

#include <string>

#include "platform/files/owner_rights.h"
#include "platform/system/failure.h"

namespace nx {

// The rules by which a run as root opens a name in a directory that other users may write.

/// What a name may turn out to be.
enum class FileKinds {
  RegularOnly,  // a file the run reads or keeps: anything else is refused unopened
  Any           // the run log and the trace, which may be a terminal or a pipe
};

/// Opens `path` as open(2) would with `flags` (the access mode, O_CREAT, O_EXCL, O_TRUNC,
/// O_APPEND) and `mode`, so that nobody else's link and no special file can turn the open
/// against the run:
///  - the whole walk and the open run with `rights` (platform/files/owner_rights.h): the
///    directory owner's identity, or the run's own;
///  - a symbolic link met anywhere on the way is followed only when it belongs to this
///    process's user, or (with Rights::DirectoryOwner) to the owner of the directory it
///    stands in, or (with Rights::RunOwn) to root; any other is refused:
///    "NIMBORAX.DAT is a link owned by user 1001: refused";
///  - a missing name is created where the name itself stands, never at the end of a link: a
///    link whose target is missing is refused when the open may create, whoever owns it:
///    "NIMBORAX.DAT is a dangling link: refused";
///  - with FileKinds::RegularOnly anything but a regular file is refused before it is opened:
///    "HEADER.LOC is not a regular file (a FIFO)";
///  - a file on /proc or /sys is refused before it is opened: "HEADER.LOC is a file of /proc:
///    refused";
///  - a regular file with a second name (a hard link) in a directory that others than its
///    owner may write is refused: "HEADER.LOC has 2 names (a hard link) where others than its
///    directory's owner may write: refused";
///  - an open that may create keeps O_CREAT for a file that is already there, so that the
///    kernel's protected_regular and protected_fifos judge it;
///  - the open itself never waits (a FIFO without a writer, a device without carrier).
/// Gives the descriptor (close-on-exec, blocking) or -1 with `status` saying why; a failure of
/// the system names `verb` and `path` ("cannot open HEADER.LOC: No such file or directory").
int openGuarded(const std::string& path, int flags, mode_t mode, FileKinds kinds,
                const char* verb, PlatformStatus& status,
                Rights rights = Rights::DirectoryOwner);

/// The directory `path` reached by the same rules with the run's own rights (every link on
/// the way the run user's own or root's), as a path without links in `real`; or a failure
/// that names the refused link and its owner.
PlatformStatus resolveOwnDirectory(const std::string& path, std::string& real);

/// The directory `path` opened for reading by the same rules as resolveOwnDirectory, its
/// kernel's name in `real`: a descriptor (close-on-exec) through which the directory is used
/// from now on, whatever its path comes to name; or -1 with `status` saying why (code EPERM
/// for a refused link).
int openOwnDirectory(const std::string& path, std::string& real, PlatformStatus& status);

/// Whether the run's own file `path` (the run log, the trace) is reached only through links
/// of the run user's own or root's, and with FileKinds::RegularOnly (the run log's open) is a
/// regular file: the refusal an open would give (code EPERM: "run.log is not a regular file
/// (a FIFO)"), a failure of the system when the path cannot be looked at (a missing file
/// among them), or success. Opens and changes nothing.
PlatformStatus ownLinksOnly(const std::string& path, FileKinds kinds = FileKinds::Any);

}  // namespace nx
