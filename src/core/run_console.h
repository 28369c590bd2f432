#pragma once
#include <string_view>

#include "platform/console.h"

namespace nx {

/// The run's console: every operation of the run passes through it on to the platform's
/// console. It holds what the status screen remembers of the console: for the abort watch,
/// which runs once per received byte, whether the carrier status line still stands exactly
/// as it was last written, with the cursor and colour where that write left them (any other
/// operation, and a console that needs its whole screen again, forget it); and the step row
/// in work.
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
  void beginPart(ScreenPart part) override { screen_.beginPart(part); }
  void endPart(std::string_view words) override { screen_.endPart(words); }

  /// Whether the carrier status line stands as the last call of carrierLineWritten left it,
  /// showing `lost`, and nothing has been done to the console since.
  bool carrierLineStands(bool lost) const {
    return carrierShown_ == (lost ? 1 : 0) && !screen_.redrawPending();
  }
  /// The carrier status line showing `lost` has just been written (the last operation).
  void carrierLineWritten(bool lost) { carrierShown_ = lost ? 1 : 0; }

  /// The step row whose status cell the cursor was last put on by beginStep (0: none), for
  /// markWorking, which writes at the cursor, to name its step.
  int stepRow() const { return stepRow_; }
  void setStepRow(int row) { stepRow_ = row; }

 private:
  void forget() { carrierShown_ = -1; }

  Console& screen_;
  int carrierShown_ = -1;  // -1: not known to stand
  int stepRow_ = 0;
};

}  // namespace nx
