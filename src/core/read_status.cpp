#include "core/read_status.h"

#include "core/configuration.h"
#include "core/text_records.h"

namespace nx {

ReadStatus ReadStatus::of(const FatalError& failure) {
  Kind kind = Kind::Failed;
  if (dynamic_cast<const ReadPastEnd*>(&failure)) kind = Kind::PastEnd;
  if (dynamic_cast<const ItemTooLong*>(&failure)) kind = Kind::TooLong;
  return {kind, failure.reason(), failure.checkTellsMore()};
}

std::string ReadStatus::message() const {
  return checkTellsMore ? reason + kCheckTellsMore : reason;
}

void ReadStatus::raise() const {
  switch (kind) {
    case Kind::PastEnd:
      if (checkTellsMore) throw ReadPastEnd(reason, FatalError::CheckTellsMore{});
      throw ReadPastEnd(reason);
    case Kind::TooLong:
      if (checkTellsMore) throw ItemTooLong(reason, FatalError::CheckTellsMore{});
      throw ItemTooLong(reason);
    case Kind::Read:
    case Kind::Failed:
      break;
  }
  if (checkTellsMore) throw FatalError(reason, FatalError::CheckTellsMore{});
  throw FatalError(reason);
}

}  // namespace nx
