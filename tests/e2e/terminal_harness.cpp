/*
 * Runs a program on a pseudo-terminal and keeps a libvterm screen of what it draws, so that tests
 * can ask for text, colours and cursor position. Output arrives through pumpOnce(), which the wait
 * methods call in a loop; the screen does not advance between those calls. Replies of the emulated
 * terminal and test keystrokes travel back over the same master descriptor. Exit of the child and
 * end of its output are tracked apart, since buffered output can outlive the process. Rows and
 * columns count from 1 throughout, while libvterm counts from 0.
 */
#include "e2e/terminal_harness.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "e2e/deadline.h"

namespace e2e {
namespace {

// The glyphs of code page 437, byte by byte; 0 stays 0 (an empty cell).
constexpr unsigned kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020,
    0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B,
    0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036,
    0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041,
    0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C,
    0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062,
    0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D,
    0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078,
    0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1,
    0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551,
    0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588,
    0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5,
    0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1,
    0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F,
    0x00B2, 0x25A0, 0x00A0};

// The ranges follow UTF-8's one to four byte forms. The line glyph 0x2500, for example, takes the
// three-byte branch and becomes E2 94 80.
void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Has the signature of libvterm's output callback, with `user` pointing at the master descriptor;
// sendKeys() borrows it for its write loop. Short and interrupted writes are continued, while any
// other failure drops the rest silently.
void sendTermOutput(const char* s, size_t len, void* user) {
  // The terminal's own answers (cursor reports and the like) go back to the program.
  int fd = *static_cast<int*>(user);
  while (len > 0) {
    ssize_t n = ::write(fd, s, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s += n;
    len -= static_cast<size_t>(n);
  }
}

// Terminal palette index (0 black, 1 red, 2 green, 3 yellow, 4 blue, ...) to text-mode
// colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, ...); bright colours alike.
int textColourOf(int ansi) {
  // The two numberings swap the red and blue bits, and bit 3 (bright) is carried over. Palette 12,
  // bright blue, has low bits 4, which map to 1, and gives 9.
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (ansi < 0 || ansi > 15) return -1;
  return kMap[ansi & 7] | (ansi & 8);
}

VTermScreenCell cellAt(VTermScreen* screen, int row, int col) {
  VTermScreenCell cell{};
  VTermPos pos{row - 1, col - 1};
  vterm_screen_get_cell(screen, pos, &cell);
  return cell;
}


}  // namespace

TerminalSession::TerminalSession(const std::vector<std::string>& argv, const std::string& cwd,
                                 const EnvList& env, int rows, int cols)
    : rows_(rows), cols_(cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ == 0) {
    EnvList all = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"LC_ALL", kUnset}};
    all.insert(all.end(), env.begin(), env.end());
    execChild(argv, cwd, all);
  }
  // The emulator is created even when the fork failed, so the screen methods and the destructor
  // have something to work on.
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  // The callback gets the address of the member, not its value, so this object must stay where it
  // is while the emulator lives.
  vterm_output_set_callback(vt_, sendTermOutput, &master_);
  vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  if (pid_ < 0) {
    // A failed fork counts as a program that has already ended: the waits do not run to their
    // deadline, and exitStatus() gives -1 because this status does not decode as a normal exit.
    exited_ = eof_ = true;
    status_ = -1;
  }
}

TerminalSession::~TerminalSession() {
  // Only a child not yet reaped is killed, since the system may hand a reaped pid to another
  // process.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    reap(true);
  }
  if (master_ >= 0) close(master_);
  if (vt_) vterm_free(vt_);
}

// Records the exit status once. Without `block` it returns at once when the child still runs,
// which lets the pumping loops call it on each turn.
void TerminalSession::reap(bool block) {
  if (exited_ || pid_ <= 0) return;
  int st = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    exited_ = true;
    status_ = st;
  }
}

// True only when bytes were taken in. False covers a timeout, an interrupted call and the end of
// output alike, so callers that care look at eof_ afterwards.
bool TerminalSession::pumpOnce(int timeoutMs) {
  if (eof_ || master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  int r = poll(&p, 1, timeoutMs);
  if (r <= 0) return false;
  char buf[65536];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n > 0) {
    raw_.append(buf, static_cast<size_t>(n));
    // A query in these bytes, such as a cursor report request, is answered to the program from
    // inside this call.
    vterm_input_write(vt_, buf, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  eof_ = true;  // EIO: the child side of the pty is closed
  return false;
}

void TerminalSession::pump(double seconds) {
  auto deadline = deadlineAfter(seconds);
  do {
    // Slices of at most 20 ms let the exit of a silent program be noticed well before the
    // deadline. The loop body runs at least once, even for zero seconds.
    pumpOnce(std::min(msLeft(deadline), 20));
    reap(false);
  } while (Clock::now() < deadline && !(exited_ && eof_));
}

bool TerminalSession::waitForText(std::string_view text, double seconds) {
  auto deadline = deadlineAfter(seconds);
  for (;;) {
    // Everything already buffered is taken in first, so the search sees the newest screen rather
    // than one that is about to be overwritten.
    while (pumpOnce(0)) {
    }
    for (int row = 1; row <= rows_; ++row) {
      if (rowText(row, 1, cols_).find(text) != std::string::npos) return true;
    }
    reap(false);
    // Tested after the search, so text already on the screen is found even with a limit of zero. A
    // program that is gone and drained ends the wait early, as nothing more can appear.
    if (Clock::now() >= deadline || (exited_ && eof_)) return false;
    pumpOnce(std::min(msLeft(deadline), 20));
  }
}

bool TerminalSession::waitForRowText(int row, int col, std::string_view text, double seconds) {
  auto deadline = deadlineAfter(seconds);
  for (;;) {
    while (pumpOnce(0)) {
    }
    // The text must begin exactly at `col`; a match further along the row does not count.
    if (rowText(row, col).starts_with(text)) return true;
    reap(false);
    if (Clock::now() >= deadline || (exited_ && eof_)) return false;
    pumpOnce(std::min(msLeft(deadline), 20));
  }
}

bool TerminalSession::waitForExit(double seconds) {
  auto deadline = deadlineAfter(seconds);
  for (;;) {
    reap(false);
    if (exited_) {
      // Take what is still buffered in the pty, without waiting for a slave that may be
      // held open by nobody.
      while (pumpOnce(20)) {
      }
      return true;
    }
    if (Clock::now() >= deadline) return false;
    // After the end of output pumpOnce() returns without waiting, so this sleep keeps the loop
    // from spinning until the child can be reaped.
    if (!pumpOnce(std::min(msLeft(deadline), 20)) && eof_) usleep(5000);
  }
}

void TerminalSession::sendKeys(std::string_view bytes) {
  sendTermOutput(bytes.data(), bytes.size(), &master_);
}

// Gives -1 while the program runs and also when a signal ended it, so a real exit code is never
// confused with either.
int TerminalSession::exitStatus() const {
  if (!exited_ || !WIFEXITED(status_)) return -1;
  return WEXITSTATUS(status_);
}

std::string TerminalSession::rowText(int row, int col, int len) const {
  std::string out;
  // Columns beyond a narrow terminal, up to kCols, read as blanks, so a row has the same padded
  // form there as on the standard size.
  for (int c = col; c < col + len && c <= std::max(kCols, cols_); ++c) {
    if (row > rows_ || c > cols_) {
      out += ' ';
      continue;
    }
    VTermScreenCell cell = cellAt(screen_, row, c);
    if (cell.width == 0) continue;  // the right half of a wide glyph
    if (cell.chars[0] == 0) {
      out += ' ';
      continue;
    }
    // A cell may hold a base character followed by combining marks, and all of them belong to the
    // text.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      appendUtf8(out, cell.chars[i]);
    }
  }
  return out;
}

std::string TerminalSession::rowCp437(int row, int col, int len) const {
  std::string out;
  for (int c = col; c < col + len && c <= kCols; ++c) {
    VTermScreenCell cell = cellAt(screen_, row, c);
    // An empty cell counts as a space, and a glyph without a code page 437 byte shows as '?'. Only
    // the first code point of a cell is looked at.
    unsigned cp = cell.chars[0] == 0 ? ' ' : cell.chars[0];
    int b = cp437FromUnicode(cp);
    out += static_cast<char>(b < 0 ? '?' : b);
  }
  return out;
}

int TerminalSession::fg(int row, int col) const {
  VTermScreenCell cell = cellAt(screen_, row, col);
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) return 7;
  if (VTERM_COLOR_IS_INDEXED(&cell.fg)) {
    int idx = cell.fg.indexed.idx;
    // Bold raises the eight base colours to their bright forms. Bold palette 1 (red) becomes 9,
    // which maps to text colour 12. An index of 8 or more is bright already and stays.
    return textColourOf((cell.attrs.bold && idx < 8) ? idx + 8 : idx);
  }
  return -1;  // a direct RGB colour: not one of the 16
}

// Unlike fg(), bold plays no part here; the default background counts as black, 0.
int TerminalSession::bg(int row, int col) const {
  VTermScreenCell cell = cellAt(screen_, row, col);
  if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&cell.bg)) return textColourOf(cell.bg.indexed.idx);
  return -1;
}

bool TerminalSession::terminalModes(termios& modes) const {
  // On a pty the master side answers with the modes of the slave, which the child set.
  return master_ >= 0 && tcgetattr(master_, &modes) == 0;
}

// Linux answers this on the master side for the slave's session, although the test process is not
// part of that session.
pid_t TerminalSession::foregroundGroup() const { return tcgetpgrp(master_); }

bool TerminalSession::setTerminalModes(const termios& modes) {
  return master_ >= 0 && tcsetattr(master_, TCSANOW, &modes) == 0;
}

void TerminalSession::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  // The emulator changes size before the kernel is told, because TIOCSWINSZ raises SIGWINCH in the
  // foreground group and the redraw that follows must meet a screen of the new size.
  vterm_set_size(vt_, rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

// Draws on the emulated screen only, as if another program had written there: the bytes do not
// enter raw_. A terminal query among them would still send its reply to the program.
void TerminalSession::showForeign(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

int TerminalSession::cursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int TerminalSession::cursorCol() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

// Looks at the attributes the next written character would get, not at cells already drawn, and so
// tells whether the program reset its colours.
bool TerminalSession::penIsDefault() const {
  VTermState* state = vterm_obtain_state(vt_);
  VTermValue bold{}, fg{}, bg{};
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  return !bold.boolean && VTERM_COLOR_IS_DEFAULT_FG(&fg.color) &&
         VTERM_COLOR_IS_DEFAULT_BG(&bg.color);
}

// The bars around each row make trailing blanks visible in a failure message.
std::string TerminalSession::dump() const {
  std::string out;
  for (int row = 1; row <= rows_; ++row) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", row);
    out += label;
    out += rowText(row, 1, cols_);
    out += "|\n";
  }
  return out;
}

// Printable ASCII maps to itself, then come the look-alikes, then a search of the table. Greek mu
// 0x03BC gives 0xE6, although the table holds the micro sign 0x00B5 there. A result of -1 means no
// byte has this glyph.
int cp437FromUnicode(unsigned codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
  switch (codePoint) {  // look-alikes that terminals and fonts use for the same glyphs
    case 0x03B2: return 0xE1;
    case 0x03BC: return 0xE6;
    case 0x2211: return 0xE4;
    case 0x2205: return 0xED;
    case 0x2208: return 0xEE;
    default: break;
  }
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    if (kCp437[b] == codePoint) return b;
  }
  return -1;
}

std::string utf8FromCp437(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) appendUtf8(out, kCp437[b]);
  return out;
}

void expectEndReason(const TerminalSession& term, int row, std::string_view reason,
                     bool prefixOnly) {
  // Without `prefixOnly` the prefix and reason together must fit in kCols, because the padding
  // below is computed from the difference.
  const std::string line = "nimborax: " + std::string(reason);
  const std::string shown = term.rowText(row);
  if (prefixOnly) {
    EXPECT_TRUE(shown.starts_with(line)) << "row " << row << "\n" << term.dump();
  } else {
    EXPECT_EQ(shown, line + std::string(TerminalSession::kCols - line.size(), ' '))
        << "row " << row << "\n" << term.dump();
  }
  // Checks the colours only under the known text; a continuation of the reason is not examined.
  for (int col = 1; col <= static_cast<int>(line.size()); ++col) {
    EXPECT_EQ(term.fg(row, col), 7) << "column " << col;
    EXPECT_EQ(term.bg(row, col), 0) << "column " << col;
  }
  // A reason known only by its start may go on over the next rows.
  const std::string blank(TerminalSession::kCols, ' ');
  // Moves down over the rows a long reason fills. With the reason on row 5 and text on rows 6 and
  // 7, `last` becomes 7, so the cursor must stand at row 8, column 1, with blank rows from there
  // on.
  int last = row;
  while (prefixOnly && last < TerminalSession::kRows && term.rowText(last + 1) != blank) ++last;
  EXPECT_EQ(term.cursorRow(), last + 1) << term.dump();
  EXPECT_EQ(term.cursorCol(), 1);
  for (int below = last + 1; below <= TerminalSession::kRows; ++below)
    EXPECT_EQ(term.rowText(below), std::string(TerminalSession::kCols, ' ')) << "row " << below;
}

}  // namespace e2e
