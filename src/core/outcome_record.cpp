#include "core/outcome_record.h"

#include "core/files.h"
#include "platform/files/byte_write.h"

namespace nx {

void writeOutcome(RunContext& ctx, OutcomeCode code) {
  // The channel's whole number is the byte's place, counted from 1. Line preparation has
  // refused numbers out of range before any outcome can be stored; a position below 1 would
  // have no byte at all.
  const long position = ctx.channelNumber.whole();
  if (position < 1)
    throw FatalError("no outcome byte for channel " + ctx.channelNumber.shown());
  // Every channel of the host shares this file: only this channel's byte is written.
  requireFile(writeByteAt(kOutcomeFile, static_cast<long long>(position) - 1,
                          static_cast<unsigned char>(code)));
}

}  // namespace nx
