#pragma once
#include <stdexcept>

namespace nx {

/// A failure of the serial line that the line cannot handle itself: the device cannot be
/// found, opened, locked, set up or written. `what()` names the device and the reason. The
/// line only reports it; the run decides how it ends (a fatal end).
struct LineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace nx
