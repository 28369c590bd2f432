#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace nx {

struct Cell {
  unsigned char ch = ' ';  // code page 437
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  bool operator==(const Cell&) const = default;
};

/// The console as an 80x25 grid of cells with a cursor and a current colour. It is the test
/// screen and the frame the terminal console flushes.
class ScreenModel : public Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  void clearScreen() override;
  void setColour(int fg, int bg) override;
  void moveTo(int row, int col) override;
  void write(std::string_view text, bool lineEnd) override;
  /// Counts the operations above, for tests that look whether anything was done.
  std::uint64_t revision() const { return revision_; }

  /// The cell at row, col (1-based).
  const Cell& at(int row, int col) const { return cells_[row - 1][col - 1]; }
  /// The characters of `len` cells of a row from column `col`.
  std::string text(int row, int col = 1, int len = kCols) const;
  /// The lowest row holding anything but blanks on black; 0 when the whole grid is blank.
  int lowestUsedRow() const;
  int cursorRow() const { return row_; }
  int cursorCol() const { return col_; }
  int fg() const { return fg_; }
  int bg() const { return bg_; }
  /// Counts every change of a cell; a flush compares it with the count it last sent.
  std::uint64_t changes() const { return changes_; }

 private:
  void put(unsigned char ch);
  void newLine();

  std::array<std::array<Cell, kCols>, kRows> cells_{};
  int row_ = 1, col_ = 1;
  std::uint8_t fg_ = 7, bg_ = 0;
  std::uint64_t changes_ = 0;
  std::uint64_t revision_ = 0;
};

}  // namespace nx
