#pragma once
#include <memory>
#include <string>

#include "line/serial_line.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"

namespace nx {

/// The real seams of one process: the serial device, the terminal (or the headless console
/// when stdout is not a terminal), the keyboard and the clock.
struct Platform {
  std::unique_ptr<SerialLine> line;
  std::unique_ptr<Console> console;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Clock> clock;
};

/// Builds the real platform and installs the stop signals (SIGTERM, SIGHUP, SIGINT), which end
/// the run with the line hung up and the terminal restored.
Platform makePlatform();

/// Sends what is left of the screen, puts the terminal's modes back and closes the line.
/// Safe to call more than once.
void finishPlatform(Platform& p);

/// The service's telephone number: NIMBORAX_PHONE when set (it must be exactly 11 digits,
/// else `error` says why and the result is false), or the built-in default.
bool phoneNumberFromEnvironment(std::string& phone, std::string& error);

}  // namespace nx
