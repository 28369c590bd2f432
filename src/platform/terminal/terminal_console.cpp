#include "platform/terminal/terminal_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/code_page.h"
#include "platform/system/full_write.h"

namespace nx {
namespace {

// The descriptor the signal path restores, and the pending SIGWINCH.
volatile std::sig_atomic_t gSignalFd = -1;
volatile std::sig_atomic_t gResized = 0;

// The text console numbers its colours blue, green, red (bits 0, 1, 2); ANSI numbers them red,
// green, blue.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void appendNumber(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out += buf[--len];
}

bool containsNoCase(std::string_view haystack, std::string_view needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                        });
  return it != haystack.end();
}

}  // namespace

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* v : {lcAll, lcCtype, lang}) {
    if (v && *v) return containsNoCase(v, "utf-8") || containsNoCase(v, "utf8");
  }
  return false;
}

bool termHasBrightColours(const char* term, const char* colorterm) {
  if (colorterm && *colorterm) return true;
  if (!term) return false;
  for (const char* kin : {"256color", "xterm", "rxvt", "screen", "tmux", "kitty", "alacritty",
                          "foot"}) {
    if (std::strstr(term, kin)) return true;
  }
  return false;
}

TerminalOptions terminalOptionsFromEnvironment(int fd) {
  TerminalOptions o;
  o.utf8 = localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  o.brightColours = termHasBrightColours(std::getenv("TERM"), std::getenv("COLORTERM"));
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    o.rows = ws.ws_row;
    o.cols = ws.ws_col;
  }
  return o;
}

bool writeToTerminal(int fd, std::string_view data) {
  return writeFully(fd, data, kTerminalStallSeconds) == WriteEnd::Done;
}

TerminalConsole::TerminalConsole(int fd, TerminalOptions options) : fd_(fd), options_(options) {
  resize(options.rows, options.cols);
  gSignalFd = fd;
}

TerminalConsole::~TerminalConsole() {
  finish();
  if (gSignalFd == fd_) gSignalFd = -1;
}

void TerminalConsole::clearScreen() {
  model_.clearScreen();
  gridMode_ = true;
  clearPending_ = true;
  if (frameDepth_ == 0) flush();
}

void TerminalConsole::setColour(int fg, int bg) { model_.setColour(fg, bg); }

void TerminalConsole::moveTo(int row, int col) { model_.moveTo(row, col); }

void TerminalConsole::write(std::string_view text, bool lineEnd) {
  model_.write(text, lineEnd);
  if (gridMode_) {
    if (frameDepth_ == 0 && needsFlush()) flush();
    return;
  }
  // Before the screen is first cleared the host's own screen is still showing: the text goes
  // out where the terminal's cursor stands, and the colour is dropped again before the line
  // end so that no coloured background spills into a scrolled-in line.
  std::string out;
  if (!text.empty()) {
    appendColour(out, model_.fg(), model_.bg());
    for (char c : text) appendGlyph(out, static_cast<unsigned char>(c), options_.utf8);
    out += "\x1b[0m";
    termFg_ = termBg_ = -1;
  }
  if (lineEnd) out += "\r\n";
  if (!out.empty()) {
    writeToTerminal(fd_, out);
    restored_ = false;
    lineOpen_ = !lineEnd;
  }
  sentChanges_ = model_.changes();
}

// A write that changes no cell can still move the cursor (a line rewritten over itself, an
// empty write after a move): the terminal's cursor follows it, so that while the run waits it
// stands where the run's last output left it.
bool TerminalConsole::needsFlush() const {
  const bool cursorMoved = termRow_ != std::min(model_.cursorRow(), options_.rows) ||
                           termCol_ != std::min(model_.cursorCol(), options_.cols);
  return model_.changes() != sentChanges_ || gResized || cursorMoved;
}

void TerminalConsole::beginFrame() { ++frameDepth_; }

void TerminalConsole::endFrame() {
  if (frameDepth_ > 0 && --frameDepth_ > 0) return;
  if (gridMode_ && needsFlush()) flush(true);
}

void TerminalConsole::refresh() {
  if (frameDepth_ == 0 && gridMode_ && needsFlush()) flush(true);
}

void TerminalConsole::handBack() {
  std::string out;
  if (!gridMode_) {
    if (lineOpen_) out += "\r\n";
    lineOpen_ = false;
  } else {
    flush();
    const int below = model_.lowestUsedRow() + 1;
    if (below > options_.rows) {
      // Nothing free below on this terminal: a line end on its last row scrolls one in.
      if (termRow_ != options_.rows || termCol_ != 1) appendMove(out, options_.rows, 1);
      out += "\r\n";
    } else if (termRow_ != below || termCol_ != 1) {
      appendMove(out, below, 1);
    }
    model_.moveTo(std::min(below, ScreenModel::kRows), 1);
  }
  if (!out.empty()) {
    writeToTerminal(fd_, out);
    restored_ = false;
  }
}

std::string TerminalConsole::sizeNote() const {
  if (!gridMode_ || (options_.rows >= ScreenModel::kRows && options_.cols >= ScreenModel::kCols))
    return "";
  return "the terminal is " + std::to_string(options_.cols) + "x" + std::to_string(options_.rows) +
         "; the status box needs " + std::to_string(ScreenModel::kCols) + "x" +
         std::to_string(ScreenModel::kRows);
}

void TerminalConsole::finish() {
  if (restored_) return;
  std::string out;
  if (gridMode_) {
    int row = std::min(model_.cursorRow(), options_.rows);
    int col = std::min(model_.cursorCol(), options_.cols);
    if (termRow_ != row || termCol_ != col) appendMove(out, row, col);
  }
  out += "\x1b[0m\x1b[?25h";
  termFg_ = termBg_ = -1;
  writeToTerminal(fd_, out);
  restored_ = true;
}

void TerminalConsole::resize(int rows, int cols) {
  options_.rows = std::max(rows, 1);
  options_.cols = std::max(cols, 1);
  if (gridMode_) clearPending_ = true;
}

void TerminalConsole::restoreForSignal() {
  int fd = gSignalFd;
  if (fd < 0) return;
  static const char kReset[] = "\x1b[0m\x1b[?25h";
  ssize_t ignored = ::write(fd, kReset, sizeof kReset - 1);
  (void)ignored;
}

void TerminalConsole::noteResize() { gResized = 1; }

void TerminalConsole::flush(bool frame) {
  if (gResized) {
    gResized = 0;
    winsize ws{};
    if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resize(ws.ws_row, ws.ws_col);
    clearPending_ = true;  // the terminal may have reflowed what it showed
  }
  std::string out;
  if (clearPending_) {
    // The terminal clears in the current background, so the colour goes first.
    Cell blank{' ', static_cast<std::uint8_t>(model_.fg()), static_cast<std::uint8_t>(model_.bg())};
    appendColour(out, blank.fg, blank.bg);
    out += "\x1b[H\x1b[2J";
    termRow_ = termCol_ = 1;
    for (auto& row : shown_) row.fill(blank);
    clearPending_ = false;
  }
  const int rows = std::min(ScreenModel::kRows, options_.rows);
  const int cols = std::min(ScreenModel::kCols, options_.cols);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& want = model_.at(r, c);
      Cell& have = shown_[r - 1][c - 1];
      if (want == have) continue;
      if (termRow_ != r || termCol_ != c) appendMove(out, r, c);
      appendColour(out, want.fg, want.bg);
      appendGlyph(out, want.ch, options_.utf8);
      have = want;
      // In the last column the terminal waits to wrap: where it stands is not to be trusted.
      termCol_ = c < options_.cols ? c + 1 : 0;
    }
  }
  const bool drew = !out.empty();
  int row = std::min(model_.cursorRow(), options_.rows);
  int col = std::min(model_.cursorCol(), options_.cols);
  if (termRow_ != row || termCol_ != col) appendMove(out, row, col);
  // A frame hides the cursor while its cells are drawn, so that it is never seen running
  // across the screen, and shows it where the frame leaves it.
  if (frame && drew) out = "\x1b[?25l" + out + "\x1b[?25h";
  if (!out.empty()) {
    writeToTerminal(fd_, out);
    restored_ = false;
  }
  sentChanges_ = model_.changes();
}

void TerminalConsole::appendMove(std::string& out, int row, int col) {
  out += "\x1b[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, col);
  out += 'H';
  termRow_ = row;
  termCol_ = col;
}

void TerminalConsole::appendColour(std::string& out, int fg, int bg) {
  if (fg == termFg_ && bg == termBg_) return;
  out += "\x1b[0;";
  if (options_.brightColours) {
    appendNumber(out, fg < 8 ? 30 + kAnsiOf[fg] : 90 + kAnsiOf[fg - 8]);
  } else {
    if (fg >= 8) out += "1;";
    appendNumber(out, 30 + kAnsiOf[fg & 7]);
  }
  out += ';';
  appendNumber(out, options_.brightColours && bg >= 8 ? 100 + kAnsiOf[bg - 8]
                                                      : 40 + kAnsiOf[bg & 7]);
  out += 'm';
  termFg_ = fg;
  termBg_ = bg;
}

}  // namespace nx
