#pragma once
#include <array>

namespace nx {

/// What the status screen (status_screen.h) remembers of what it drew and said; kept by its
/// operations alone.
struct ScreenMemory {
  /// The step row whose status cell the cursor was last put on by beginStep (0: none), for
  /// markWorking, which writes at the cursor, to name its step.
  int stepRow = 0;
  /// The set number of the set header last shown (0: none), for the trace's step notes.
  int setNumber = 0;
  /// The carrier status line as it stands untouched, with the cursor and colour where its
  /// write left them: 0 present, 1 lost, -1 not known to stand (any other operation since).
  int carrierStands = -1;
  /// The carrier status line last told in words since the screen was cleared (-1: none).
  int carrierSaid = -1;
  /// The marker each step row's status cell shows, rows 5 to 18 ("***", "OK!", "N/A"; a
  /// blank cell none).
  std::array<const char*, 14> markers{};
};

}  // namespace nx
