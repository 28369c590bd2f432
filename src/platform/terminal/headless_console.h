#pragma once
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/terminal/screen_model.h"

namespace nx {

/// The console when stdout is not a terminal: nothing is drawn; what the screen would tell a
/// watcher is printed as plain UTF-8 lines instead, one per event:
/// - a status cell that takes a new marker: the words the status screen gives for it
///   ("Reading NIMBORAX.CFG... OK!"); a cell cleared to blanks, or written again with the
///   marker it holds, prints nothing;
/// - the set header once written ("Retrieving Weather Report set: 1");
/// - the carrier status line when its text changes ("Carrier is present.");
/// - every other text written, once its line ends or the cursor moves away ("Busy",
///   "User aborted!", "A Fatal error has occured!").
/// The status box itself prints nothing. The status screen's parts are told apart by the
/// parts it announces (Console::beginPart), never by where they stand.
class HeadlessConsole : public Console {
 public:
  explicit HeadlessConsole(int fd);
  /// finish().
  ~HeadlessConsole() override;

  void clearScreen() override;
  void setColour(int fg, int bg) override;
  void moveTo(int row, int col) override;
  void write(std::string_view text, bool lineEnd) override;
  void beginPart(ScreenPart part) override;
  void endPart(std::string_view words) override;

  /// Prints a message still waiting for its line end. Safe to call more than once.
  void finish();
  const ScreenModel& model() const { return model_; }

 private:
  void printLine(std::string_view cp437);
  void endMessage();

  int fd_;
  ScreenModel model_;
  bool inPart_ = false;
  ScreenPart part_ = ScreenPart::Box;
  bool partChanged_ = false;  // the part's writes changed a character on the screen
  std::string message_;
  std::string carrier_;  // the carrier line last printed, since the screen was cleared
};

}  // namespace nx
