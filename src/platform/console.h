#pragma once
#include <string_view>

namespace nx {

/// The 80x25 text console. Rows and columns count from 1; texts are code page 437 bytes;
/// colours are the 16 standard text colours (0 black .. 15 bright white).
///
/// Drawing never fails: once the terminal has gone (hung up, its reader closed) or while it
/// takes no byte past its stall limit, what is drawn is lost without a word, and the run goes
/// on to its own end, so that the phone line is still hung up and the reports are kept. The
/// same holds for the progress line (ProgressLine).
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

  /// A burst of drawing is one frame: between beginFrame and endFrame a console may hold its
  /// output back and send it at endFrame in one go. Frames nest; the outermost end sends.
  virtual void beginFrame() {}
  virtual void endFrame() {}
  /// Sends whatever the device does not show yet, as one frame: after the terminal was resized
  /// or given back after a stop, the whole screen. Nothing when it shows everything.
  virtual void refresh() {}
};

/// One frame on a console for the life of the object (also when a failure cuts the drawing
/// short, so that no console keeps its output back).
class ConsoleFrame {
 public:
  explicit ConsoleFrame(Console& console) : console_(console) { console_.beginFrame(); }
  ~ConsoleFrame() { console_.endFrame(); }
  ConsoleFrame(const ConsoleFrame&) = delete;
  ConsoleFrame& operator=(const ConsoleFrame&) = delete;

 private:
  Console& console_;
};

}  // namespace nx
