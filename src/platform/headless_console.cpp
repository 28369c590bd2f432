/*
 * Turns output meant for a cursor-addressed screen into plain UTF-8 lines on a descriptor. Every
 * write also goes into a screen model, from which labels and headers are read back. While the
 * status box is being drawn nothing is printed; after that its step cells, header and carrier row
 * give lines of their own, and other text gathers in a message until a line end, a cursor move, a
 * clear or the finish prints it.
 */
#include "platform/headless_console.h"

#include "platform/code_page.h"
#include "platform/terminal_console.h"
#include "platform/text.h"

namespace nx {
namespace {

// Where the status screen keeps its cells, its set header and its carrier line.
constexpr int kFirstStepRow = 5;
constexpr int kLastStepRow = 18;
constexpr int kCellCol = 36;
constexpr int kCellWidth = 3;
constexpr int kLabelCol = 2;
constexpr int kLabelWidth = 33;
constexpr int kHeaderRow = 1;
constexpr int kHeaderCol = 36;
constexpr int kCarrierRow = 20;
constexpr int kBelowBox = 20;
constexpr unsigned char kTopLeftCorner = 218;

std::string trimmed(std::string_view s) { return std::string(trimBlanks(s)); }

}  // namespace

HeadlessConsole::HeadlessConsole(int fd) : fd_(fd) {}

HeadlessConsole::~HeadlessConsole() { finish(); }

void HeadlessConsole::clearScreen() {
  endMessage();
  model_.clearScreen();
  freshScreen_ = true;
  drawingBox_ = boxShown_ = false;
  carrier_.clear();
}

void HeadlessConsole::setColour(int fg, int bg) { model_.setColour(fg, bg); }

void HeadlessConsole::moveTo(int row, int col) {
  endMessage();
  model_.moveTo(row, col);
}

void HeadlessConsole::write(std::string_view text, bool lineEnd) {
  const int row = model_.cursorRow();
  const int col = model_.cursorCol();
  // The status box is drawn on a freshly cleared screen from its top-left corner down to the
  // row below it; the screen cleared for a closing message starts with that message instead.
  if (freshScreen_ && !text.empty()) {
    drawingBox_ = static_cast<unsigned char>(text[0]) == kTopLeftCorner && row == 1 && col == 1;
    freshScreen_ = false;
  }
  // The write that brings the cursor to row 20 still belongs to the box and stays silent.
  if (drawingBox_) {
    model_.write(text, lineEnd);
    if (model_.cursorRow() >= kBelowBox) {
      drawingBox_ = false;
      boxShown_ = true;
    }
    return;
  }
  if (boxShown_ && message_.empty()) {
    if (row >= kFirstStepRow && row <= kLastStepRow && col == kCellCol &&
        text.size() == static_cast<std::size_t>(kCellWidth)) {
      // Read before the write replaces it, for the comparison below.
      std::string before = model_.text(row, kCellCol, kCellWidth);
      model_.write(text, lineEnd);
      std::string marker = trimmed(text);
      if (!marker.empty() && before != text)
        printLine(trimmed(model_.text(row, kLabelCol, kLabelWidth)) + " " + marker);
      return;
    }
    if (row == kHeaderRow && col >= kHeaderCol) {
      model_.write(text, lineEnd);
      // A header may come in pieces: the model joins them, and only the last one prints.
      if (lineEnd) {
        std::string header = trimmed(model_.text(kHeaderRow, kHeaderCol));
        if (!header.empty()) printLine(header);
      }
      return;
    }
    if (row == kCarrierRow && col == 1) {
      model_.write(text, lineEnd);
      std::string carrier = trimmed(text);
      // clearScreen empties carrier_, so a new screen prints the same carrier text again.
      if (carrier != carrier_) {
        carrier_ = carrier;
        printLine(carrier);
      }
      return;
    }
  }
  model_.write(text, lineEnd);
  message_ += text;
  if (lineEnd) endMessage();
}

void HeadlessConsole::finish() { endMessage(); }

void HeadlessConsole::endMessage() {
  std::string line = trimmed(message_);
  // Emptied even when only blanks were gathered, as write() recognises the box's cells only while
  // no message is pending.
  message_.clear();
  if (!line.empty()) printLine(line);
}

void HeadlessConsole::printLine(std::string_view cp437) {
  std::string out = cp437ToUtf8(cp437);
  out += '\n';
  writeAll(fd_, out);
}

}  // namespace nx
