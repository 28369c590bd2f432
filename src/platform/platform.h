#pragma once
#include <memory>
#include <string>

#include "platform/serial_line.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/progress_line.h"

namespace nx {

class TerminalConsole;
class TerminalKeyboard;

/// The real seams of one process: the channel's line (the serial device, or a port on the
/// network when its name says so: platform/serial/buffered_line.h), the terminal (or the headless
/// console when stdout is not a terminal), the progress line, the keyboard and the clock.
struct Platform {
  std::unique_ptr<SerialLine> line;
  std::unique_ptr<Console> console;
  /// Printed on stdout when it is not a terminal; silent on a terminal.
  std::unique_ptr<ProgressLine> progress;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Clock> clock;
  // The concrete console and keyboard behind the seams, for the way out; null when not used.
  TerminalConsole* terminal = nullptr;
  TerminalKeyboard* terminalKeyboard = nullptr;
  /// Why the trace that NIMBORAX_TRACE asks for is not kept (the run goes on without it);
  /// empty when there is none to keep or it is kept.
  std::string traceError;
};

/// Builds the real platform. When stdout is a terminal the status screen is drawn on it, and
/// when stdin is one too and the run is in its foreground, its keys are read (raw mode until
/// the end). When stdout is no terminal the screen is printed as plain lines and no key is
/// read. Installs the stop signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT), which hang up the
/// line, restore the terminal and end the process with status 0, and Ctrl-Z (SIGTSTP), which
/// gives the terminal back until the run is continued. When NIMBORAX_TRACE names a file, the
/// line records its traffic there (see platform/serial/line_trace.h), up to `traceMaxBytes`.
Platform makePlatform(unsigned long long traceMaxBytes);

/// Closes the line, sends what is left of the screen, hands the cursor back on a fresh line
/// below everything drawn (so that what comes next, the reason of the end or the shell's
/// prompt, lands below the status box), resets the attributes, shows the cursor and puts the
/// terminal's modes back. Safe to call more than once.
void finishPlatform(Platform& p);
/// After finishPlatform: when the status box was drawn on a terminal smaller than it needs,
/// the line that says so ("the terminal is 60x20; the status box needs 80x25"); else empty.
std::string screenSizeNote(const Platform& p);

/// Prints "nimborax: <reason>" on stderr for the operator, after finishPlatform: on the
/// terminal that showed the screen it stands on the fresh line finishPlatform left.
void reportFailure(const std::string& reason);
/// Prints "nimborax: <line>" on stdout, after finishPlatform, where reportFailure would.
void reportCompletion(const std::string& line);

}  // namespace nx
