#include "platform/terminal/headless_console.h"

#include "platform/terminal/code_page.h"
#include "platform/terminal/terminal_console.h"
#include "platform/text.h"

namespace nx {
HeadlessConsole::HeadlessConsole(int fd) : fd_(fd) {}

HeadlessConsole::~HeadlessConsole() { finish(); }

void HeadlessConsole::clearScreen() {
  endMessage();
  model_.clearScreen();
  carrier_.clear();
}

void HeadlessConsole::setColour(int fg, int bg) { model_.setColour(fg, bg); }

void HeadlessConsole::moveTo(int row, int col) {
  endMessage();
  model_.moveTo(row, col);
}

void HeadlessConsole::write(std::string_view text, bool lineEnd) {
  if (inPart_) {
    if (model_.text(model_.cursorRow(), model_.cursorCol(), static_cast<int>(text.size())) !=
        text)
      partChanged_ = true;
    model_.write(text, lineEnd);
    return;
  }
  model_.write(text, lineEnd);
  message_ += text;
  if (lineEnd) endMessage();
}

void HeadlessConsole::beginPart(ScreenPart part) {
  endMessage();
  inPart_ = true;
  part_ = part;
  partChanged_ = false;
}

void HeadlessConsole::endPart(std::string_view words) {
  inPart_ = false;
  if (words.empty()) return;
  switch (part_) {
    case ScreenPart::Box:
      break;
    case ScreenPart::StepCell:
      if (partChanged_) printLine(words);
      break;
    case ScreenPart::SetHeader:
      printLine(words);
      break;
    case ScreenPart::CarrierLine:
      if (words != carrier_) {
        carrier_ = words;
        printLine(words);
      }
      break;
  }
}

void HeadlessConsole::finish() { endMessage(); }

void HeadlessConsole::endMessage() {
  const std::string line(trimBlanks(message_));
  message_.clear();
  if (!line.empty()) printLine(line);
}

void HeadlessConsole::printLine(std::string_view cp437) {
  std::string out = cp437ToUtf8(cp437);
  out += '\n';
  writeToTerminal(fd_, out);
}

}  // namespace nx
