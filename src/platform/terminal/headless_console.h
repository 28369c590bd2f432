#pragma once
#include <string_view>

#include "platform/console.h"
#include "platform/progress_line.h"

namespace nx {

/// The console when stdout is not a terminal: nothing is drawn. What the screen tells a
/// watcher reaches stdout through the progress line instead (ProgressPrinter).
class HeadlessConsole final : public Console {
 public:
  void clearScreen() override {}
  void setColour(int, int) override {}
  void moveTo(int, int) override {}
  void write(std::string_view, bool) override {}
};

/// The progress line printed on a descriptor: each line as plain UTF-8 with a line end.
class ProgressPrinter final : public ProgressLine {
 public:
  explicit ProgressPrinter(int fd) : fd_(fd) {}
  void say(std::string_view line) override;

 private:
  int fd_;
};

}  // namespace nx
