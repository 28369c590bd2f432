#pragma once
#include <string>
#include <string_view>

#include "core/run_context.h"
#include "platform/system/text.h"

namespace nx {

/// Who is expected to answer a reply wait: named in the reason of its time-out.
enum class Answerer { Service, Modem };

/// Writes `text` and the line end to the line, in one write.
void sendLine(RunContext& ctx, std::string_view text);

/// Collects received bytes one per turn, the abort watch on every turn, until the success text
/// (true) or the failure text (false) has arrived, matched without regard to letter case.
/// Ends the run on "BUSY" while Offline (outcome 1) and silently once more than `timeout`
/// seconds have passed (the reason names the success text, `from`, the limit and the last
/// line received; a wait on the modem that received not one byte names the port instead,
/// silentLineReason). Holds only what a match can still need (see ReplyMatch), however much
/// arrives.
bool awaitReply(RunContext& ctx, std::string_view success, std::string_view failure,
                double timeout, Answerer from = Answerer::Service);

/// The reason of a reply wait's time-out: `no "OK" from the modem within 30 s`, and when a line
/// came, `(last from the modem: "NO DIALTONE")` after it, that line escaped. In the awaited
/// text a control byte is shown in caret notation (ENQ as ^E), any other byte outside ASCII
/// as <0xNN>.
std::string timeOutReason(std::string_view success, Answerer from, double timeout,
                          std::string_view lastLine = {});

/// The reason of a wait on the modem during which not one byte came: `nothing at all from
/// /dev/ttyUSB0 (NIMBORAX_PORT_1) within 5 s: is it the modem, and is it on?`, the port as
/// ctx.portName gives it ("the modem's port" when it is not known).
std::string silentLineReason(std::string_view portName, double timeout);

}  // namespace nx
