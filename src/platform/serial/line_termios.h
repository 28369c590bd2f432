#pragma once
#include <termios.h>

#include "platform/line_format.h"

namespace nx {

/// How a rate is set on the device.
struct SpeedChoice {
  enum class Kind {
    Keep,       // 0: the device keeps the speed (and framing) it has
    Table,      // a rate of the termios table: `table` is its constant
    Arbitrary,  // any other rate the kernel can be asked for (termios2 with BOTHER)
    Refused,    // no device runs at it (a negative rate, or one beyond a speed_t)
  };
  Kind kind = Kind::Refused;
  speed_t table = 0;

  bool operator==(const SpeedChoice&) const = default;
};

/// Maps a rate in bits per second to the way it is set. Pure.
SpeedChoice speedFor(long baud);

/// The attributes the open line runs with, built from those the device has now: raw (no
/// translation, no echo, no XON/XOFF), reads that never wait, the receiver on, modem-status
/// lines ignored by the kernel (the run watches carrier itself), hang-up on close, RTS/CTS
/// when the format asks for it, and the format's framing and rate. A rate of 0 keeps the
/// framing and the speed of `current`; a rate outside the termios table keeps the speed too
/// (it is set apart, see platform/arbitrary_speed.h). Pure.
termios lineTermios(const termios& current, const LineFormat& format);

}  // namespace nx
