/*
 * Keeps a grid of character cells in memory, with a cursor and a current colour. Text passes byte
 * by byte through put, which stores it at the cursor and leaves wrapping and scrolling to newLine.
 * The 1-based cursor is back inside the grid whenever a call ends.
 */
#include "platform/terminal/screen_model.h"

#include <algorithm>

namespace nx {

void ScreenModel::clearScreen() {
  ++revision_;
  for (auto& r : cells_) r.fill(Cell{' ', fg_, bg_});
  row_ = col_ = 1;
  ++changes_;
}

void ScreenModel::setColour(int fg, int bg) {
  ++revision_;
  // Only the low four bits count: 16 becomes 0.
  fg_ = static_cast<std::uint8_t>(fg & 15);
  bg_ = static_cast<std::uint8_t>(bg & 15);
}

void ScreenModel::moveTo(int row, int col) {
  ++revision_;
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
}

void ScreenModel::write(std::string_view text, bool lineEnd) {
  ++revision_;
  for (char c : text) put(static_cast<unsigned char>(c));
  if (lineEnd) newLine();
}

std::string ScreenModel::text(int row, int col, int len) const {
  std::string s;
  for (int c = col; c < col + len && c <= kCols; ++c) s += static_cast<char>(at(row, c).ch);
  return s;
}

int ScreenModel::lowestUsedRow() const {
  for (int r = kRows; r >= 1; --r) {
    for (const Cell& c : cells_[r - 1]) {
      if (c.ch != ' ' || c.bg != 0) return r;
    }
  }
  return 0;
}

void ScreenModel::put(unsigned char ch) {
  Cell next{ch, fg_, bg_};
  Cell& cell = cells_[row_ - 1][col_ - 1];
  if (cell != next) {
    cell = next;
    ++changes_;
  }
  // The wrap is immediate: 80 characters written from row 1, column 1 with a line end leave the
  // cursor on row 3.
  if (++col_ > kCols) newLine();
}

// A line end on the bottom row scrolls the screen up by one row, as a text console does.
void ScreenModel::newLine() {
  col_ = 1;
  if (row_ < kRows) {
    ++row_;
    return;
  }
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  // The move leaves the old bottom row in place, so it is blanked here.
  cells_[kRows - 1].fill(Cell{' ', fg_, bg_});
  ++changes_;
}

}  // namespace nx
