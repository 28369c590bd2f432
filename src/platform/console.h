#pragma once
#include <string_view>

namespace nx {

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
};

}  // namespace nx
