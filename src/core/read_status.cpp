/*
 * Turns a reader's thrown failure into a plain value that can be worded later as the run's ending.
 */
#include "core/read_status.h"

#include "core/configuration.h"
#include "core/text_records.h"

namespace nx {

ReadStatus ReadStatus::of(const FatalError& failure) {
  Kind kind = Kind::Failed;
  // Needs the failure by reference, since a sliced copy would lose its type; any other type stays
  // Failed.
  if (dynamic_cast<const ReadPastEnd*>(&failure)) kind = Kind::PastEnd;
  if (dynamic_cast<const ItemTooLong*>(&failure)) kind = Kind::TooLong;
  return {kind, failure.reason(), failure.checkTellsMore()};
}

std::string ReadStatus::message() const {
  return checkTellsMore ? reason + kCheckTellsMore : reason;
}

}  // namespace nx
