#include "core/outcome_record.h"

#include "core/files.h"
#include "platform/files/byte_write.h"

namespace nx {

std::string_view outcomeMeaning(OutcomeCode code) {
  switch (code) {
    case OutcomeCode::Completed: return "completed";
    case OutcomeCode::Busy: return "busy";
    case OutcomeCode::UserAbort: return "aborted by the user";
    case OutcomeCode::CarrierLost: return "carrier lost";
  }
  return "completed";
}

std::optional<OutcomeCode> outcomeCodeOf(unsigned char byte) {
  for (const OutcomeCode code : kOutcomeCodes)
    if (static_cast<unsigned char>(code) == byte) return code;
  return std::nullopt;
}

std::string outcomeByteMeaning(unsigned char byte) {
  if (const auto code = outcomeCodeOf(byte)) return std::string(outcomeMeaning(*code));
  return "unknown byte " + std::to_string(byte);
}

std::optional<OutcomeCode> outcomeOf(EndKind kind) {
  switch (kind) {
    case EndKind::Completed: return OutcomeCode::Completed;
    case EndKind::Busy: return OutcomeCode::Busy;
    case EndKind::UserAbort: return OutcomeCode::UserAbort;
    case EndKind::CarrierLost: return OutcomeCode::CarrierLost;
    default: return std::nullopt;
  }
}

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
