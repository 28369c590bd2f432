#pragma once
#include <string_view>

#include "platform/console.h"

namespace nx {

/// The run's console: every operation of the run passes through it on to the platform's
/// console. It remembers one thing, for the abort watch that runs once per received byte:
/// whether the carrier status line still stands exactly as it was last written, with the
/// cursor and colour where that write left them. Any other operation, and a console that
/// needs its whole screen again, forget it.
class RunConsole final : public Console {
 public:
  explicit RunConsole(Console& screen) : screen_(screen) {}

  void clearScreen() override {
    forget();
    screen_.clearScreen();
  }
  void setColour(int fg, int bg) override {
    forget();
    screen_.setColour(fg, bg);
  }
  void moveTo(int row, int col) override {
    forget();
    screen_.moveTo(row, col);
  }
  void write(std::string_view text, bool lineEnd) override {
    forget();
    screen_.write(text, lineEnd);
  }
  bool redrawPending() const override { return screen_.redrawPending(); }

  /// Whether the carrier status line stands as the last call of carrierLineWritten left it,
  /// showing `lost`, and nothing has been done to the console since.
  bool carrierLineStands(bool lost) const {
    return carrierShown_ == (lost ? 1 : 0) && !screen_.redrawPending();
  }
  /// The carrier status line showing `lost` has just been written (the last operation).
  void carrierLineWritten(bool lost) { carrierShown_ = lost ? 1 : 0; }

 private:
  void forget() { carrierShown_ = -1; }

  Console& screen_;
  int carrierShown_ = -1;  // -1: not known to stand
};

}  // namespace nx
