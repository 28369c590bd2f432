#pragma once

namespace nx {

// The kernel's arbitrary-rate interface (termios2 with BOTHER). Its header declares a
// `struct termios` of its own that clashes with <termios.h>, so these live in a source file
// that includes only that one.

/// Sets the input and output rate of the terminal `fd` to `baud` bits per second, every other
/// attribute left as it is. False, with errno set, when the device refuses the request.
bool setArbitrarySpeed(int fd, unsigned baud);

/// The output rate the terminal `fd` runs at, in bits per second. False, with errno set, when
/// it cannot be read.
bool readOutputSpeed(int fd, unsigned& baud);

}  // namespace nx
