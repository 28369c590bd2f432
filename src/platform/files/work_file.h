#pragma once
#include <string>

#include "platform/files/file.h"
#include "platform/files/stop_removal.h"

namespace nx {

/// The work file of `target` for this process: "~<pid>.<name>" in the target's directory, so
/// that a rename puts it in place in one step, it never looks like a report (no report name
/// starts with "~"), and no other process uses the same name.
std::string workFileName(const std::string& target);

/// A file that receives the new content of `target` and then replaces it in one rename, so
/// that whatever stood at the target's name (a link too) is replaced, never written through.
/// create() makes the file exclusively, following no link (a leftover of a dead process that
/// had this process's number is removed first); commit() puts the bytes on the disk, renames
/// the file over the target and syncs the directory. A work file not committed is removed by
/// the destructor, and by a stop signal, so no end the process lives through leaves one
/// behind. Usage:
///   WorkFile work(report);  if (auto s = work.create(); !s) fail(s);
///   work.file().write(...); ...;  if (auto s = work.commit(); !s) fail(s);
class WorkFile {
 public:
  explicit WorkFile(std::string target);
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile();

  PlatformStatus create();
  File& file() { return file_; }
  const std::string& name() const { return name_; }
  const std::string& target() const { return target_; }
  /// sync, close, rename over the target, sync the directory. On failure the work file is
  /// removed and the target keeps what it held.
  PlatformStatus commit();
  /// Closes and removes the work file now (nothing when it is not there).
  void discard();

 private:
  std::string target_;
  std::string name_;
  File file_;
  RemovedOnStop onStop_;
  bool made_ = false;
};

/// Removes the work files that dead processes left in `dir` ("~<digits>.<name>"). Only for a
/// process that holds the directory's lock: then no live run can own one. `removed` counts them.
PlatformStatus removeLeftoverWorkFiles(const std::string& dir, int& removed);

}  // namespace nx
