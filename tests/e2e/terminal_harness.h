#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/child_process.h"

struct termios;
struct VTerm;
struct VTermScreen;

namespace e2e {

/// A program running on a fresh pty, 80x25 unless told (TERM=xterm-256color, LANG=C.UTF-8),
/// everything it writes fed into a libvterm screen of the same size. Reads of the screen see what has been pumped so far;
/// the waits pump the pty (bounded, short polls) until their condition holds.
class TerminalSession {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  /// Starts `argv` (argv[0] a path) in `cwd` with the caller's environment plus `env`.
  TerminalSession(const std::vector<std::string>& argv, const std::string& cwd,
                  const EnvList& env = {}, int rows = kRows, int cols = kCols);
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  /// Kills the child (by its own pid) if it still runs, and reaps it.
  ~TerminalSession();

  /// Pumps until `text` (UTF-8) stands somewhere on the screen; false after `seconds`.
  bool waitForText(std::string_view text, double seconds);
  /// Pumps until the text of row `row` from `col` starts with `text`.
  bool waitForRowText(int row, int col, std::string_view text, double seconds);
  /// Pumps until the child has exited and its output is drained; false after `seconds`.
  bool waitForExit(double seconds);
  /// Pumps for `seconds` (used only to let output settle after an exit or a key).
  void pump(double seconds);
  /// Sends bytes to the child's terminal input, as typed keys.
  void sendKeys(std::string_view bytes);

  bool exited() const { return exited_; }
  /// The exit status when the child exited normally, else -1 (running or killed by a signal).
  int exitStatus() const;
  pid_t pid() const { return pid_; }

  /// The terminal's size now.
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  /// The characters of `len` cells of a row from `col` (1-based), as UTF-8; blanks beyond
  /// the terminal's size.
  std::string rowText(int row, int col = 1, int len = kCols) const;
  /// The same cells mapped back to code page 437 bytes ('?' for what has no such byte).
  std::string rowCp437(int row, int col = 1, int len = kCols) const;
  /// Foreground of a cell as a text-mode colour number 0-15 (0 black, 1 blue, 2 green,
  /// 3 cyan, 4 red, ... 15 bright white), translated from the terminal's palette index; the
  /// terminal's default colour reads as 7, bold with a dark colour as its bright twin, as a
  /// terminal shows it; -1 for a colour outside the 16.
  int fg(int row, int col) const;
  /// Background of a cell, the same way (the default reads as 0).
  int bg(int row, int col) const;
  /// Cursor position, 1-based.
  int cursorRow() const;
  int cursorCol() const;
  /// Whether the terminal's current attributes are its defaults (no colour, no bold), as
  /// after an SGR reset.
  bool penIsDefault() const;
  /// The whole screen, one line per row, for failure messages.
  std::string dump() const;
  /// The modes of the child's terminal as they stand now (read through the master side);
  /// false when they cannot be read.
  bool terminalModes(termios& modes) const;
  /// The terminal's foreground process group (read through the master side), -1 if unknown.
  pid_t foregroundGroup() const;
  /// Sets the modes of the child's terminal, as a shell does when it takes the terminal back.
  bool setTerminalModes(const termios& modes);
  /// Gives the terminal a new size, as a user resizing the window does (the child gets
  /// SIGWINCH); reads of the screen beyond the new size see blanks.
  void resize(int rows, int cols);
  /// Feeds bytes to the screen as if another program (the shell) had written them.
  void showForeign(std::string_view bytes);
  /// Every byte the child wrote to the terminal.
  const std::string& rawOutput() const { return raw_; }

 private:
  bool pumpOnce(int timeoutMs);
  void reap(bool block);

  pid_t pid_ = -1;
  int master_ = -1;
  int rows_ = kRows, cols_ = kCols;
  bool exited_ = false;
  bool eof_ = false;
  int status_ = 0;
  std::string raw_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

/// Checks the line that tells why a run ended: `nimborax: ` and `reason` at row `row` (from
/// column 1, in the terminal's default colours; the rest of the line blank, or, with
/// `prefixOnly`, anything after the reason, also on the rows below), and the cursor handed
/// back at column 1 of the row below it, which is blank, as is every row further down.
void expectEndReason(const TerminalSession& term, int row, std::string_view reason,
                     bool prefixOnly = false);

/// Code page 437 byte of a Unicode code point, or -1 when none maps to it.
int cp437FromUnicode(unsigned codePoint);
/// The UTF-8 text of a code page 437 byte string (bytes 32-126 as ASCII, the rest through
/// the code page's glyphs).
std::string utf8FromCp437(std::string_view bytes);

}  // namespace e2e
