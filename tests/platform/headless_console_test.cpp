/*
 * Drives the console with the screen calls of a run and compares what it prints to a pipe. Drawing
 * the box prints nothing but supplies the row labels; a later marker written beside a label comes
 * out as one line of label and marker, and repeats are dropped. The helpers write at fixed screen
 * positions, so the box has to be drawn before the cells are used.
 */
#include "platform/headless_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace nx {
namespace {

// Catches what the console prints.
struct Pipe {
  // Non-blocking, since the write end stays open in this process: a read of the empty pipe would
  // otherwise wait forever instead of failing.
  Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

class HeadlessConsoleTest : public ::testing::Test {
 protected:
  // Drains the pipe, so each call returns just what was printed since the last one. The loop ends
  // when read gives -1 on the empty pipe.
  std::string printed() {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(out_.fds[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }

  void drawBox() {
    // Position ties a label to its marker: four lines come above, so the first label stands on row
    // 5 and the sixth, the Local Report, on row 10.
    static const char* const kLabels[] = {
        "Reading NIMBORAX.CFG...          ", "Initializing Modem...            ",
        "Dialing 1-800-555-0199...        ", "Logging in...                    ",
        "Finding Weather Reports...       ", "Receiving Local Report...        ",
        "Receiving Regional Report...     ", "Receiving Zone Report...         ",
        "Receiving Recreational Report... ", "Logging out...                   ",
        "Formatting Local Report...       ", "Formatting Regional Report...    ",
        "Formatting Zone Report...        ", "Formatting Recreational Report..."};
    // The line-drawing bytes are code page 437, and the line is 33 wide like the padded labels.
    const std::string line(33, '\xc4');
    c.clearScreen();
    c.setColour(1, 0);
    c.write("\xda" + line + "\xbf", true);
    c.write("\xb3", false);
    c.setColour(11, 0);
    // The literal is split because a hex escape takes in as many hex digits as follow; joined up,
    // 01 would become part of \xe0.
    c.write("Nimborax 1.15\xe0" "01                 ", false);
    c.setColour(1, 0);
    c.write("\xb3", false);
    c.setColour(15, 0);
    c.write("Press <ESC> to Abort", true);
    c.setColour(1, 0);
    c.write("\xb3", false);
    c.write(std::string(33, ' '), false);
    c.write("\xb3", true);
    c.write("\xc3" + line + "\xc5\xc4\xc4\xc4\xbf", true);
    for (const char* label : kLabels) {
      c.write("\xb3", false);
      c.setColour(3, 0);
      c.write(label, false);
      c.setColour(1, 0);
      c.write("\xb3   \xb3", true);
    }
    c.write("\xc0" + line + "\xc1\xc4\xc4\xc4\xd9", true);
    c.setColour(2, 0);
  }
  void cell(int row, const char* marker) {
    // Column 1 is the border, 2 to 34 the label and 35 the next border, so markers start in 36.
    c.moveTo(row, 36);
    c.write(marker, true);
  }
  void carrier(bool lost) {
    // Row 20 is just below the box. The shorter text is padded to overwrite the longer one; the
    // padding is not printed.
    c.moveTo(20, 1);
    c.setColour(15, 0);
    c.write(lost ? "Carrier is NOT present!" : "Carrier is present.    ", true);
    c.setColour(2, 0);
  }
  // Label and number come in two writes but print as one line, without the trailing blank of " 12
  // ".
  void header(const char* label, const char* number) {
    c.moveTo(1, 36);
    c.setColour(10, 0);
    c.write(label, false);
    c.write(number, true);
    c.setColour(2, 0);
  }

  // Declared before the console, which is built from its write end.
  Pipe out_;
  HeadlessConsole c{out_.fds[1]};
};

TEST_F(HeadlessConsoleTest, PrintsOneLinePerStatusChangeAndMessage) {
  drawBox();
  EXPECT_EQ(printed(), "");  // the box prints nothing

  cell(5, "***");
  carrier(false);
  carrier(false);
  cell(5, "OK!");
  cell(5, "OK!");  // no change, no line
  for (int row = 10; row <= 13; ++row) cell(row, "   ");
  header("Retrieving Weather Report set:", " 1 ");
  cell(10, "***");
  // Carrier lines appear on a change alone: the six calls in this test print three.
  carrier(true);
  carrier(true);
  carrier(false);
  cell(10, "OK!");
  cell(11, "N/A");
  for (int row = 10; row <= 13; ++row) cell(row, "   ");
  cell(11, "N/A");  // the next set's own marker, after the cells were cleared
  c.moveTo(1, 36);
  c.write(std::string(40, ' '), false);
  header("Formatting Weather Report set:", " 12 ");
  carrier(false);
  c.write("Busy", true);  // at the cursor the carrier line left on row 21
  c.setColour(4, 0);
  c.write("A Fatal error has occured!", true);
  EXPECT_EQ(printed(),
            "Reading NIMBORAX.CFG... ***\n"
            "Carrier is present.\n"
            "Reading NIMBORAX.CFG... OK!\n"
            "Retrieving Weather Report set: 1\n"
            "Receiving Local Report... ***\n"
            "Carrier is NOT present!\n"
            "Carrier is present.\n"
            "Receiving Local Report... OK!\n"
            "Receiving Regional Report... N/A\n"
            "Receiving Regional Report... N/A\n"
            "Formatting Weather Report set: 12\n"
            "Busy\n"
            "A Fatal error has occured!\n");

  c.clearScreen();
  c.setColour(7, 0);
  c.write("User aborted!", true);
  c.write("half a line \xe0", false);  // ended by the way out
  // The first call ends the open line and the second adds nothing. Byte \xe0 comes out as α in
  // UTF-8.
  c.finish();
  c.finish();
  EXPECT_EQ(printed(), "User aborted!\nhalf a line α\n");
}

TEST_F(HeadlessConsoleTest, MessageBeforeTheBoxIsPrinted) {
  c.setColour(4, 0);
  c.write("You must specify a channel number.", true);
  EXPECT_EQ(printed(), "You must specify a channel number.\n");
}

}  // namespace
}  // namespace nx
