#pragma once
#include <string>

#include "platform/system/failure.h"

namespace nx {

// A run as root works in a directory that belongs to the host's user, or that others can
// write. Whatever it does to that directory's files, and to the paths they name, it does with
// the rights of the directory's owner: the kernel, not a look before the open, then keeps a
// link, an absolute path or a planted name from reaching what that owner could not reach. The
// serial device, the lock files, the run log and the trace are the run's own.

/// Whose rights a file operation uses.
enum class Rights {
  DirectoryOwner,  // the working directory's files and every path they name
  RunOwn           // the run log and the trace: the run's own identity and links
};

/// Takes the owner of `dir` (the working directory) as the identity of every file operation
/// with Rights::DirectoryOwner: when this process runs as root and `dir` belongs to another
/// user, that user's uid, primary group and supplementary groups (the directory's group and
/// no others when the user has no account). A directory of root's own changes nothing.
/// Called once, before any file of the directory is touched; a failure says why.
PlatformStatus actForDirectoryOwner(const std::string& dir);

/// The uid of the directory taken above (also when it is root's); -1 before.
long directoryOwner();

/// Whether a file of user `uid` may be taken as an input: it belongs to root, to the run's
/// user or to the directory's owner.
bool trustedInputOwner(long uid);

/// "NIMBORAX.CFG belongs to user 1001, not to the directory's owner (uid 1000): refused"
/// (code EPERM) when the open file at `fd`, shown as `path`, is no trusted input; else
/// success.
PlatformStatus refuseForeignInput(int fd, const std::string& path);

/// "NIMBORAX.DAT belongs to user 1001, not to the directory's owner (uid 1000): refused" (code
/// EPERM) when the open file at `fd`, shown as `path`, is about to be written but belongs to
/// someone the write is not for: with Rights::DirectoryOwner neither the directory's owner nor
/// the run's user, with Rights::RunOwn neither the run's user nor root ("run.log belongs to
/// user 1001, not to the run's user (uid 0): refused"). A file another user keeps in a directory
/// that everyone writes stays his: the run never writes into it for him to read or forge.
PlatformStatus refuseForeignOutput(int fd, const std::string& path, Rights rights);

/// While it lives, the calling thread's file-system identity (fsuid, fsgid and supplementary
/// groups) is the one `rights` asks for; the one before is put back at its end. Kernel
/// credentials belong to a thread: the switch is made with the thread's own system calls
/// (never the C library's setgroups, which changes every thread of the process), so the
/// modem-line watch and any other thread keep the run's identity meanwhile. Scopes nest.
class FileIdentity {
 public:
  explicit FileIdentity(Rights rights);
  FileIdentity(const FileIdentity&) = delete;
  FileIdentity& operator=(const FileIdentity&) = delete;
  ~FileIdentity();

  /// Failed when the identity could not be taken: the operation must not go on.
  const PlatformStatus& status() const { return status_; }

 private:
  bool switched_ = false;
  bool wasOwner_ = false;
  PlatformStatus status_;
};

/// For the stop-signal path, which may interrupt any scope: the calling thread takes the
/// directory owner's identity, or the run's own. Async-signal-safe.
void takeOwnerIdentityForSignal();
void takeRunIdentityForSignal();

}  // namespace nx
