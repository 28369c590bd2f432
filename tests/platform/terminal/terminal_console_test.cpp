#include "platform/terminal/terminal_console.h"

#include <fcntl.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <string>

#include "core/run_context.h"
#include "core/status_screen.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_keyboard.h"
#include "fakes/fake_line.h"

namespace nx {
namespace {

// A real terminal emulator fed with whatever the console writes into a pipe.
class Emulator {
 public:
  Emulator(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    EXPECT_EQ(pipe2(fds_, O_NONBLOCK), 0);
  }
  ~Emulator() {
    close(fds_[0]);
    close(fds_[1]);
    vterm_free(vt_);
  }
  int fd() const { return fds_[1]; }
  /// Passes what was written since the last call on to the emulator and returns it.
  std::string pump() {
    std::string bytes;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    feed(bytes);
    return bytes;
  }
  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }

  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    return c;
  }
  /// The characters of `len` cells from row, col (1-based) as UTF-8.
  std::string text(int row, int col, int len) const {
    std::string s;
    for (int i = 0; i < len; ++i) appendUtf8(s, cell(row, col + i).chars[0]);
    return s;
  }
  /// The palette index of a cell's foreground; -1 for the terminal's default colour.
  int fg(int row, int col) const {
    VTermScreenCell c = cell(row, col);
    return VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -1;
  }
  int bg(int row, int col) const {
    VTermScreenCell c = cell(row, col);
    return VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1;
  }
  std::pair<int, int> cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return {p.row + 1, p.col + 1};
  }

 private:
  static void appendUtf8(std::string& s, uint32_t cp) {
    if (cp == 0) cp = ' ';
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  VTerm* vt_;
  VTermScreen* screen_;
  int fds_[2] = {-1, -1};
};

// The status box drawn by the run's own drawing, then the normal colour.
void drawFrame(Console& c) {
  FakeLine line;
  FakeKeyboard keys;
  FakeClock clock;
  RunContext ctx{line, c, keys, clock};
  drawStatusScreen(ctx);
  useColours(ctx, ColourRole::Marker);
}

TEST(TerminalConsole, DrawsTheFrameInItsColoursAndFollowsTheCursor) {
  Emulator term(25, 80);
  TerminalConsole console(term.fd(), TerminalOptions{});
  drawFrame(console);
  term.pump();
  std::string top = "┌";
  for (int i = 0; i < 33; ++i) top += "─";
  EXPECT_EQ(term.text(1, 1, 35), top + "┐");
  EXPECT_EQ(term.text(2, 1, 16 + 1), "│Nimborax 1.15α01");
  EXPECT_EQ(term.text(2, 35, 21), "│Press <ESC> to Abort");
  EXPECT_EQ(term.text(5, 2, 20), "Reading NIMBORAX.CFG");
  EXPECT_EQ(term.text(19, 34, 6), "─┴───┘");
  EXPECT_EQ(term.fg(1, 1), 4);    // blue
  EXPECT_EQ(term.fg(2, 2), 14);   // light cyan
  EXPECT_EQ(term.fg(2, 36), 15);  // bright white
  EXPECT_EQ(term.fg(5, 2), 6);    // cyan
  EXPECT_EQ(term.bg(2, 2), 0);
  EXPECT_EQ(term.cursor(), std::make_pair(20, 1));

  console.moveTo(5, 36);
  console.write("OK!", true);
  EXPECT_EQ(term.pump(), "\x1b[5;36H\x1b[0;32;40mOK!\x1b[6;1H");  // only the changed cells
  EXPECT_EQ(term.text(5, 35, 5), "│OK!│");
  EXPECT_EQ(term.fg(5, 36), 2);
  EXPECT_EQ(term.cursor(), std::make_pair(6, 1));
}

// A frame goes out in one write: nothing until its end, then the cells with the cursor
// hidden while they are drawn and shown where the frame leaves it.
TEST(TerminalConsole, AFrameIsSentInOneWriteWithTheCursorHidden) {
  Emulator term(25, 80);
  TerminalConsole console(term.fd(), TerminalOptions{});
  console.clearScreen();
  term.pump();
  console.beginFrame();
  console.moveTo(5, 36);
  console.setColour(2, 0);
  console.write("OK", false);
  {
    ConsoleFrame inner(console);
    console.write("!", true);
  }
  EXPECT_EQ(term.pump(), "") << "held back until the outermost frame ends";
  console.endFrame();
  EXPECT_EQ(term.pump(), "\x1b[?25l\x1b[5;36H\x1b[0;32;40mOK!\x1b[6;1H\x1b[?25h");
  EXPECT_EQ(term.cursor(), std::make_pair(6, 1));

  // A frame that changes no cell and leaves the cursor where it stands sends nothing; one
  // that only moves the cursor sends the move alone.
  console.beginFrame();
  console.moveTo(5, 36);
  console.write("OK!", true);
  console.endFrame();
  EXPECT_EQ(term.pump(), "");
  console.refresh();
  EXPECT_EQ(term.pump(), "") << "a refresh sends nothing the terminal already shows";
  console.beginFrame();
  console.moveTo(3, 1);
  console.write("", false);
  console.endFrame();
  EXPECT_EQ(term.pump(), "\x1b[3;1H");
}

TEST(TerminalConsole, MapsAllSixteenColours) {
  struct Case { bool bright; int colour; int index; bool bold; };
  // Text colours 0-15 are black, blue, green, cyan, red, magenta, brown, light grey, then the
  // bright forms; the terminal's palette has red and blue the other way round.
  const int kIndexOf[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (bool bright : {true, false}) {
    Emulator term(25, 80);
    TerminalConsole console(term.fd(), TerminalOptions{.brightColours = bright});
    console.clearScreen();
    for (int colour = 0; colour < 16; ++colour) {
      console.setColour(colour, 0);
      console.write("#", false);
    }
    term.pump();
    for (int colour = 0; colour < 16; ++colour) {
      SCOPED_TRACE(std::to_string(colour) + (bright ? " with 90-97" : " with bold"));
      VTermScreenCell c = term.cell(1, colour + 1);
      EXPECT_EQ(term.fg(1, colour + 1), bright ? kIndexOf[colour] : kIndexOf[colour] & 7);
      EXPECT_EQ(c.attrs.bold != 0, !bright && colour >= 8);
      EXPECT_EQ(term.bg(1, colour + 1), 0);
    }
  }
}

TEST(TerminalConsole, RewriteThatChangesNothingSendsNothing) {
  Emulator term(25, 80);
  TerminalConsole console(term.fd(), TerminalOptions{});
  drawFrame(console);
  auto carrierLine = [&] {
    console.moveTo(20, 1);
    console.setColour(15, 0);
    console.write("Carrier is present.    ", true);
    console.setColour(2, 0);
  };
  carrierLine();
  EXPECT_NE(term.pump(), "");
  for (int turn = 0; turn < 3; ++turn) {
    carrierLine();
    EXPECT_EQ(term.pump(), "") << "turn " << turn;
  }
  // The cursor the rewrites moved is put in place on the way out, with the modes reset.
  console.moveTo(3, 36);
  console.finish();
  EXPECT_EQ(term.pump(), "\x1b[3;36H\x1b[0m\x1b[?25h");
  console.finish();
  EXPECT_EQ(term.pump(), "");
}

// The way out: the cursor goes to a line of its own below everything drawn, so that the
// reason of the end and the shell's prompt never land inside the box.
TEST(TerminalConsole, HandsTheCursorBackBelowEverythingDrawn) {
  struct Case {
    const char* what;
    int rows;           // the terminal's size
    int lastRow;        // a text written here after the frame (0: none)
    std::string sent;   // what handBack sends
    std::pair<int, int> cursor;
  };
  const Case cases[] = {
      {"cursor inside the box", 25, 0, "\x1b[20;1H", {20, 1}},
      {"a message below the box", 25, 21, "\x1b[22;1H", {22, 1}},
      {"the last row used: one row scrolled in", 25, 25, "\x1b[25;1H\r\n", {25, 1}},
      {"a window smaller than what was drawn", 4, 0, "\x1b[4;1H\r\n", {4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Emulator term(c.rows, 80);
    TerminalOptions options;
    options.rows = c.rows;
    TerminalConsole console(term.fd(), options);
    drawFrame(console);
    if (c.lastRow != 0) {
      console.moveTo(c.lastRow, 1);
      console.write("Busy", false);
    }
    console.moveTo(3, 36);
    console.write("", false);
    term.pump();
    console.handBack();
    EXPECT_EQ(term.pump(), c.sent);
    EXPECT_EQ(term.cursor(), c.cursor);
    console.finish();
    EXPECT_EQ(term.pump(), "\x1b[0m\x1b[?25h") << "the cursor stays where it was handed back";
  }
}

// The line that names a terminal too small for the box: only once the box was drawn, and only
// when a side is short.
TEST(TerminalConsole, SizeNoteNamesATerminalSmallerThanTheBox) {
  struct Case {
    int rows, cols;
    bool drawn;
    const char* note;
  };
  const Case cases[] = {
      {20, 60, true, "the terminal is 60x20; the status box needs 80x25"},
      {24, 80, true, "the terminal is 80x24; the status box needs 80x25"},
      {25, 79, true, "the terminal is 79x25; the status box needs 80x25"},
      {25, 80, true, ""},
      {40, 120, true, ""},
      {20, 60, false, ""},  // the box never drawn (a refused channel)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    Emulator term(c.rows, c.cols);
    TerminalOptions options;
    options.rows = c.rows;
    options.cols = c.cols;
    TerminalConsole console(term.fd(), options);
    if (c.drawn) drawFrame(console);
    EXPECT_EQ(console.sizeNote(), c.note);
  }
}

TEST(TerminalConsole, BeforeTheFirstClearHandingBackEndsAnOpenLine) {
  Emulator term(25, 80);
  TerminalConsole console(term.fd(), TerminalOptions{});
  console.write("You must specify a channel number.", true);
  term.pump();
  console.handBack();
  EXPECT_EQ(term.pump(), "") << "the line was ended";
  console.write("half a line", false);
  term.pump();
  console.handBack();
  EXPECT_EQ(term.pump(), "\r\n");
  EXPECT_EQ(term.cursor(), std::make_pair(3, 1));
}

TEST(TerminalConsole, AWriteThatOnlyMovesTheCursorSendsTheMove) {
  Emulator term(25, 80);
  TerminalConsole console(term.fd(), TerminalOptions{});
  drawFrame(console);
  console.moveTo(3, 36);
  console.write("***", true);
  term.pump();
  ASSERT_EQ(term.cursor(), std::make_pair(4, 1));

  console.moveTo(21, 1);
  console.write("", false);
  EXPECT_EQ(term.pump(), "\x1b[21;1H");
  EXPECT_EQ(term.cursor(), std::make_pair(21, 1));
  console.write("", false);
  EXPECT_EQ(term.pump(), "");

  console.moveTo(3, 36);
  console.write("***", true);  // the same cells again, the cursor below them
  EXPECT_EQ(term.pump(), "\x1b[4;1H");
  EXPECT_EQ(term.cursor(), std::make_pair(4, 1));
}

TEST(TerminalConsole, WritesBeforeTheFirstClearGoBelowTheHostsScreen) {
  Emulator term(25, 80);
  term.feed("host$ nimborax\r\n");
  {
    TerminalConsole console(term.fd(), TerminalOptions{});
    console.moveTo(10, 10);  // moves nothing yet
    console.setColour(4, 0);
    console.write("You must specify a channel number.", true);
    term.pump();
    EXPECT_EQ(term.text(1, 1, 14), "host$ nimborax");
    EXPECT_EQ(term.text(2, 1, 34), "You must specify a channel number.");
    EXPECT_EQ(term.fg(2, 1), 1);  // red
    EXPECT_EQ(term.cursor(), std::make_pair(3, 1));
  }  // the end of the console resets the attributes
  term.pump();
  term.feed("$");
  EXPECT_EQ(term.text(3, 1, 1), "$");
  EXPECT_EQ(term.fg(3, 1), -1);
  EXPECT_EQ(term.bg(3, 1), -1);
}

TEST(TerminalConsole, ClearDrawsAtTheTopLeftAfterPassthrough) {
  Emulator term(25, 80);
  term.feed("one\r\ntwo\r\nthree\r\n");
  TerminalConsole console(term.fd(), TerminalOptions{});
  drawFrame(console);
  term.pump();
  EXPECT_EQ(term.text(1, 1, 2), "┌─");
  EXPECT_EQ(term.text(20, 1, 5), "     ");
}

TEST(TerminalConsole, SmallerTerminalClipsTheGrid) {
  Emulator term(4, 20);
  TerminalConsole console(term.fd(), TerminalOptions{.rows = 4, .cols = 20});
  drawFrame(console);
  console.moveTo(20, 1);
  console.write("Carrier is present.    ", true);  // below the terminal's last row
  term.pump();
  EXPECT_EQ(term.text(1, 1, 3), "┌──");
  EXPECT_EQ(term.text(1, 20, 1), "─");
  EXPECT_EQ(term.text(2, 1, 20), "│Nimborax 1.15α01   ");  // nothing of row 1 wrapped into it
  EXPECT_EQ(term.text(4, 1, 6), "├─────");
  EXPECT_EQ(term.cursor(), std::make_pair(4, 1));
  console.moveTo(2, 30);
  console.write("x", false);
  term.pump();
  EXPECT_EQ(term.cursor(), std::make_pair(2, 20));
  EXPECT_EQ(term.text(2, 1, 2), "│N");
}

TEST(TerminalConsole, AsciiStandInsWithoutUtf8) {
  Emulator term(25, 80);
  TerminalConsole console(term.fd(), TerminalOptions{.utf8 = false});
  drawFrame(console);
  term.pump();
  EXPECT_EQ(term.text(1, 1, 4), "+---");
  EXPECT_EQ(term.text(2, 1, 17), "|Nimborax 1.15a01");
  EXPECT_EQ(term.text(19, 34, 6), "-+---+");
}

TEST(TerminalConsole, ResizeDrawsTheWholeGridAgain) {
  Emulator term(25, 80);
  TerminalConsole console(term.fd(), TerminalOptions{});
  drawFrame(console);
  term.pump();
  term.resize(24, 60);
  term.feed("\x1b[2J");  // what the terminal showed is gone
  console.resize(24, 60);
  console.moveTo(5, 36);
  console.write("***", true);
  term.pump();
  EXPECT_EQ(term.text(1, 1, 2), "┌─");
  EXPECT_EQ(term.text(5, 35, 5), "│***│");
  EXPECT_EQ(term.text(2, 36, 5), "Press");

  // A resize the signal noted is drawn by the next refresh, though no cell changed.
  term.feed("\x1b[2J");
  TerminalConsole::noteResize();
  console.refresh();
  term.pump();
  EXPECT_EQ(term.text(1, 1, 2), "┌─");
  EXPECT_EQ(term.text(5, 35, 5), "│***│");
}

}  // namespace
}  // namespace nx

namespace nx {
namespace {

TEST(TerminalConsole, LocaleAndTermDecideGlyphsAndColours) {
  struct Case { const char *lcAll, *lcCtype, *lang; bool utf8; };
  const Case locales[] = {
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8", true},
      {"C", nullptr, "en_US.UTF-8", false},  // LC_ALL rules
      {"", "C.UTF-8", "C", true},            // an empty variable counts as unset
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
  };
  for (const Case& c : locales) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + "/" + (c.lcCtype ? c.lcCtype : "-") +
                 "/" + (c.lang ? c.lang : "-"));
    EXPECT_EQ(localeIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8);
  }
  EXPECT_TRUE(termHasBrightColours("xterm-256color", nullptr));
  EXPECT_TRUE(termHasBrightColours("screen", nullptr));
  EXPECT_TRUE(termHasBrightColours("linux", "truecolor"));
  EXPECT_FALSE(termHasBrightColours("linux", nullptr));
  EXPECT_FALSE(termHasBrightColours("vt100", ""));
  EXPECT_FALSE(termHasBrightColours(nullptr, nullptr));
}

}  // namespace
}  // namespace nx
