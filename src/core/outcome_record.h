#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/run_context.h"

namespace nx {

inline constexpr const char* kOutcomeFile = "NIMBORAX.DAT";

/// The byte a run stores at its channel's place of NIMBORAX.DAT, which the host reads.
enum class OutcomeCode : unsigned char { Completed = 0, Busy = 1, UserAbort = 2, CarrierLost = 3 };
inline constexpr OutcomeCode kOutcomeCodes[] = {OutcomeCode::Completed, OutcomeCode::Busy,
                                                OutcomeCode::UserAbort, OutcomeCode::CarrierLost};

/// What the code tells the host: "completed", "busy", "aborted by the user", "carrier lost".
std::string_view outcomeMeaning(OutcomeCode code);

/// The code a byte of NIMBORAX.DAT holds, or none for a byte no run stores.
std::optional<OutcomeCode> outcomeCodeOf(unsigned char byte);

/// A byte of NIMBORAX.DAT in words: its code's meaning, or "unknown byte N".
std::string outcomeByteMeaning(unsigned char byte);

/// The outcome a kind of end stores, or none.
std::optional<OutcomeCode> outcomeOf(EndKind kind);

/// Stores one byte, the code, at the channel's position of NIMBORAX.DAT (created when missing,
/// a gap filled with zeros); no other byte is touched. Throws FatalError when it cannot.
void writeOutcome(RunContext& ctx, OutcomeCode code);

}  // namespace nx
