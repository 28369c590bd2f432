#pragma once
#include <string>

namespace nx {

/// A name that a stop signal removes while this object lives: a work file not yet committed,
/// or a file the run puts in place only for a moment (TEMP.BAT). Taken before the file is
/// made, so that no moment is left in which a stop could leave it behind; the object's end
/// only lets go of the name (the file itself stays for its owner to deal with).
class RemovedOnStop {
 public:
  RemovedOnStop() = default;
  explicit RemovedOnStop(const std::string& path) { take(path); }
  RemovedOnStop(const RemovedOnStop&) = delete;
  RemovedOnStop& operator=(const RemovedOnStop&) = delete;
  ~RemovedOnStop() { letGo(); }

  /// Notes `path` (letting go of any name noted before).
  void take(const std::string& path);
  /// Forgets the name: a stop signal no longer removes it.
  void letGo();

 private:
  int slot_ = -1;  // its place among the names a stop signal removes; -1 for none
};

/// Removes every name noted by a RemovedOnStop that lives; async-signal-safe, for the
/// stop-signal path.
void removeNamesForStopSignal();

}  // namespace nx
