#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/terminal/screen_model.h"

namespace nx {

/// How the terminal is driven.
struct TerminalOptions {
  bool utf8 = true;           // code page 437 drawn as Unicode, else as its ASCII stand-ins
  bool brightColours = true;  // colours 8-15 as SGR 90-97, else as bold with 30-37
  int rows = ScreenModel::kRows;  // the terminal's size: the grid is clipped to it
  int cols = ScreenModel::kCols;
};

/// UTF-8 when the first set of LC_ALL, LC_CTYPE and LANG names a UTF-8 codeset.
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);
/// Colours 8-15 as SGR 90-97 when COLORTERM is set, or TERM names a terminal that has them
/// (xterm and its kin, rxvt, screen, tmux, kitty, alacritty, foot, any *256color*). Other
/// terminals (linux, vt100, ansi) get bold with 30-37, which every ANSI terminal shows.
bool termHasBrightColours(const char* term, const char* colorterm);
/// The options for the terminal on `fd`: locale and TERM from the environment, the size
/// from TIOCGWINSZ (80x25 when the descriptor cannot tell).
TerminalOptions terminalOptionsFromEnvironment(int fd);

/// How long a terminal may take no byte before a write gives up: a stalled terminal must not
/// hold the run (and the phone line) hostage.
inline constexpr double kTerminalStallSeconds = 1.0;

/// Writes all of `data` to the terminal `fd` through writeFully, the one full write, with the
/// terminal's stall limit; false when it fails or stalls.
bool writeToTerminal(int fd, std::string_view data);

/// The console on a terminal. Every operation works on a ScreenModel; after each one that
/// changed a cell (or, within a frame, at the frame's end), the cells that
/// differ from what the terminal shows are sent as ECMA-48 escapes in one write, and the
/// terminal's cursor is put where the model's is. A write that
/// changes no cell and leaves the cursor where the terminal shows it sends nothing; one that
/// only moves the cursor (an empty write after moveTo) sends the move. Until the first
/// clearScreen nothing is cleared or moved: texts go out at the terminal's own cursor, CR LF
/// for a line end, below whatever the host showed. From then on the grid is drawn at the terminal's top-left, clipped to its size.
class TerminalConsole : public Console {
 public:
  TerminalConsole(int fd, TerminalOptions options);
  /// finish().
  ~TerminalConsole() override;

  void clearScreen() override;
  void setColour(int fg, int bg) override;
  void moveTo(int row, int col) override;
  void write(std::string_view text, bool lineEnd) override;
  /// A frame's output is held back until its outermost end, then sent in one write with the
  /// cursor hidden while the cells are drawn and shown again where the frame left it.
  void beginFrame() override;
  void endFrame() override;
  /// Sends what the terminal does not show yet as one frame: after a resize or a continue
  /// after a stop (noteResize), the whole screen, so that a wait that rewrites nothing draws it.
  void refresh() override;

  /// Puts the cursor at column 1 of the first row below everything drawn, or, before the
  /// screen was first cleared, ends a line the run left open: what is printed next stands on
  /// a line of its own, below the box. When the terminal has no row below what it shows, the
  /// cursor goes to its last row and one line end scrolls a fresh row in, so that neither the
  /// reason of the end nor the shell's prompt lands on the box's last visible row.
  void handBack();
  /// When the status box was drawn on a terminal smaller than it needs: "the terminal is
  /// 60x20; the status box needs 80x25" (its size as it is now); empty otherwise.
  std::string sizeNote() const;
  /// Leaves the screen as it stands with the cursor where the last output left it, resets the
  /// SGR attributes and shows the cursor. Safe to call more than once.
  void finish();
  /// The terminal now has this size: the next flush clears it and draws the grid again.
  void resize(int rows, int cols);
  const ScreenModel& model() const { return model_; }

  /// Async-signal-safe: resets the attributes and shows the cursor on the terminal of the
  /// console that exists, if any.
  static void restoreForSignal();
  /// Async-signal-safe: the terminal's size changed (SIGWINCH); the next flush that has
  /// something to send asks the terminal for its size and draws the whole grid again.
  static void noteResize();

 private:
  void flush(bool frame = false);
  bool needsFlush() const;
  void appendMove(std::string& out, int row, int col);
  void appendColour(std::string& out, int fg, int bg);

  int fd_;
  TerminalOptions options_;
  ScreenModel model_;
  std::array<std::array<Cell, ScreenModel::kCols>, ScreenModel::kRows> shown_{};
  std::uint64_t sentChanges_ = 0;
  bool gridMode_ = false;      // a clearScreen has happened
  bool clearPending_ = false;  // the terminal still has to be cleared
  int termRow_ = 0, termCol_ = 0;  // the terminal's cursor; 0 when unknown
  int termFg_ = -1, termBg_ = -1;  // the terminal's colours; -1 when unknown
  bool restored_ = true;           // nothing sent since the last finish
  bool lineOpen_ = false;          // before the first clear: a text was sent without line end
  int frameDepth_ = 0;             // frames begun and not yet ended
};

}  // namespace nx
