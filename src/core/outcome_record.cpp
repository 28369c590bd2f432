#include "core/outcome_record.h"

#include <cmath>
#include <string>

#include "core/files.h"
#include "platform/files/byte_write.h"

namespace nx {

void writeOutcome(RunContext& ctx, OutcomeCode code) {
  // The channel number rounded to the nearest whole number (half to even) is the byte's
  // place, counted from 1. Line preparation has refused numbers outside 1 to 64 before any
  // outcome can be stored; a position below 1 would have no byte at all.
  const double position = std::nearbyint(ctx.channelNumber);
  if (!(position >= 1))
    throw FatalError("no outcome byte for channel " + std::to_string(ctx.channelNumber));
  // Every channel of the host shares this file: only this channel's byte is written.
  requireFile(writeByteAt(kOutcomeFile, static_cast<long long>(position) - 1,
                          static_cast<unsigned char>(code)));
}

}  // namespace nx
