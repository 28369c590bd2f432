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

/// One turn of every wait on the line (the reply wait, the report capture): the abort watch
/// first (ESC ends the run, and so does a carrier lost while Online), then what has come:
/// every received byte not yet taken, as one burst, or only its first byte on a turn that took
/// a key, so that the next key, an ESC perhaps, is looked at before the next byte. Taking a
/// burst at a time holds the same as one byte per turn: a burst is what had arrived when the
/// watch looked. The view stays valid until the next call on the line. A call past its budget
/// in seconds ends the run at the turn (callSecondsLeft).
std::string_view takeTurn(RunContext& ctx);

/// Takes what comes a turn at a time (takeTurn), until the success text
/// (true) or the failure text (false) has arrived, matched without regard to letter case.
/// Ends the run on "BUSY" while Offline (outcome 1), on a far end gone before the call was
/// Online (callOver), and silently once more than `timeout` seconds have passed (the reason
/// names the success text, `from`, the limit and the last line received; a wait on the modem
/// that received not one byte names the port instead, silentLineReason). During log-out a far
/// end that has hung up (callOver) ends the wait: false. Holds only what a match can still
/// need (see ReplyMatch), however much arrives.
bool awaitReply(RunContext& ctx, std::string_view success, std::string_view failure,
                double timeout, Answerer from = Answerer::Service);

/// Whether the far end has ended the call with nothing it sent left unread. Before the call
/// has been Online, a network port whose server closed the connection, or a device that shows
/// its hang-up (any device, modem lines or none), ends the run there and then, no outcome
/// stored, naming the step: `the server closed the connection (host H port P) while
/// dialling`, `the line hung up while logging in`. During log-out (Offline after Online), a
/// closed connection, a hung-up device or a carrier reported down is the service hanging up
/// after its goodbye: true. False otherwise; Online, the abort watch acts on a lost carrier.
bool callOver(RunContext& ctx);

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
