#pragma once
#include <string_view>

namespace nx {

/// The parts of the status screen that its operations draw, each with writes of its own.
enum class ScreenPart { Box, StepCell, SetHeader, CarrierLine };

/// The 80x25 text console. Rows and columns count from 1; texts are code page 437 bytes;
/// colours are the 16 standard text colours (0 black .. 15 bright white).
class Console {
 public:
  virtual ~Console() = default;
  /// Blanks the whole screen in the current colour; the cursor goes to row 1, column 1.
  virtual void clearScreen() = 0;
  virtual void setColour(int fg, int bg) = 0;
  /// Puts the cursor on a row 1-25 and a column 1-80 (out-of-range values are clamped).
  virtual void moveTo(int row, int col) = 0;
  /// Writes text at the cursor in the current colour. Without a line end the cursor stays just
  /// behind the text; with one it goes to column 1 of the next row (scrolling at the bottom).
  virtual void write(std::string_view text, bool lineEnd) = 0;
  /// True while the console needs its whole screen sent again (the terminal was resized or
  /// given back after a stop): the next write draws it, also a write that changes no cell.
  virtual bool redrawPending() const { return false; }

  /// The status screen brackets the writes that draw one of its parts: beginPart before them,
  /// endPart after, with what the part now tells a watcher in words ("Reading NIMBORAX.CFG...
  /// OK!", "Retrieving Weather Report set: 1", "Carrier is present."), empty where it tells
  /// nothing (the box, a cleared cell or set header). Writes outside a part are the run's
  /// messages. A console may hold a part's output back and send it at endPart in one go; the
  /// headless console prints the words instead of the cells. Parts do not nest.
  virtual void beginPart(ScreenPart part) { (void)part; }
  virtual void endPart(std::string_view words) { (void)words; }
};

}  // namespace nx
