#pragma once
#include <string>

#include "core/run_context.h"

namespace nx {

/// How a reader of the working directory's files answers where a run's step would end the
/// run instead (the preflight, --check): read, or what kept it from reading, in the run's
/// words. The run's steps call the throwing readers themselves, which end the run as ever.
struct ReadStatus {
  enum class Kind {
    Read,
    Failed,   // the file cannot be opened or read, or holds what the run refuses
    PastEnd,  // the file ended before the read's first byte (ReadPastEnd)
    TooLong,  // an item of NIMBORAX.CFG longer than it may be (ItemTooLong)
  };
  Kind kind = Kind::Read;
  /// The run's reason, without the pointer to the check.
  std::string reason;
  /// A run says "(nimborax --check tells more)" after the reason: the check shows what the
  /// run read there and where.
  bool checkTellsMore = false;

  explicit operator bool() const { return kind == Kind::Read; }
  /// The failure a run's reader threw, as a status of its kind.
  static ReadStatus of(const FatalError& failure);
  /// The reason as a run ends with it: with the pointer to the check where it has one.
  std::string message() const;
};

/// Runs `read`, one of the run's readers, and answers how it went. The one place where a
/// reader's failure is taken as a value rather than as the end of the run; any exception
/// other than a reader's still goes through.
template <class Read>
ReadStatus readStatusOf(Read&& read) {
  try {
    read();
  } catch (const FatalError& failure) {
    return ReadStatus::of(failure);
  }
  return {};
}

}  // namespace nx
