/*
 * Tests the status screen against a model of an 80 by 25 text screen that keeps a character and
 * its colours for every cell. The drawing functions reach that model through the RunContext, and
 * the tests read back rows, colours, the cursor and the current colour. drawStatusScreen comes
 * first in each test that looks at the box, since the step markers and the set header only fill in
 * what it drew. The last test uses a screen that also records frames and spoken words in one list,
 * so that their order can be checked.
 */
#include "core/status_screen.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "fakes/test_run.h"

namespace nx {
namespace {

// The screen's characters are code page 437 bytes; the expected rows below are written with
// their Unicode look-alikes and turned into those bytes here.
std::string cp437(std::string_view utf8) {
  static const std::map<std::string, char> kMap{
      {"┌", '\xDA'}, {"─", '\xC4'}, {"┐", '\xBF'}, {"│", '\xB3'}, {"├", '\xC3'},
      {"┼", '\xC5'}, {"┤", '\xB4'}, {"└", '\xC0'}, {"┴", '\xC1'}, {"┘", '\xD9'},
      {"α", '\xE0'}};
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += utf8[i++];
      continue;
    }
    // The box characters take three bytes in UTF-8 (┌ is E2 94 8C) and α takes two (CE B1).
    std::size_t len = b >= 0xE0 ? 3 : 2;
    // at() throws for a character that the map lacks, so a mistyped row cannot pass unnoticed.
    out += kMap.at(std::string(utf8.substr(i, len)));
    i += len;
  }
  return out;
}

// The 80 counts bytes, so the text must already be in code page 437: in UTF-8 one box character
// would count as three.
std::string padTo80(std::string s) {
  s.resize(80, ' ');
  return s;
}

struct StatusScreenTest : ::testing::Test {
  TestRun run;
  // Both references point into run, which has to stay declared above them because members are
  // initialised in order of declaration.
  ScreenModel& screen = run.screen;
  RunContext& ctx = run.ctx;

  // Colours of row `row` from column 1: one letter per cell (b box 1, g marker 2, l label 3,
  // h header 10, t title 11, n notice 15); a '.' is not checked.
  void expectColours(int row, std::string_view mask) {
    static const std::map<char, int> kColour{{'b', 1}, {'g', 2}, {'l', 3},
                                             {'h', 10}, {'t', 11}, {'n', 15}};
    for (std::size_t i = 0; i < mask.size(); ++i) {
      if (mask[i] == '.') continue;
      int col = static_cast<int>(i) + 1;
      EXPECT_EQ(screen.at(row, col).fg, kColour.at(mask[i])) << "row " << row << " col " << col;
      EXPECT_EQ(screen.at(row, col).bg, 0) << "row " << row << " col " << col;
    }
  }
};

TEST_F(StatusScreenTest, DrawsTheWholeBoxCellByCell) {
  // Without old text on the screen, a drawing that forgot to clear it would still pass.
  screen.write("left over from before", true);
  drawStatusScreen(ctx);

  const char* kRows[] = {
      "┌─────────────────────────────────┐",
      "│Nimborax 1.15α01                 │Press <ESC> to Abort",
      "│(c) 2026 The nimborax developers │",
      "├─────────────────────────────────┼───┐",
      "│Reading NIMBORAX.CFG...          │   │",
      "│Initializing Modem...            │   │",
      "│Dialing 1-800-555-0199...        │   │",
      "│Logging in...                    │   │",
      "│Finding Weather Reports...       │   │",
      "│Receiving Local Report...        │   │",
      "│Receiving Regional Report...     │   │",
      "│Receiving Zone Report...         │   │",
      "│Receiving Recreational Report... │   │",
      "│Logging out...                   │   │",
      "│Formatting Local Report...       │   │",
      "│Formatting Regional Report...    │   │",
      "│Formatting Zone Report...        │   │",
      "│Formatting Recreational Report...│   │",
      "└─────────────────────────────────┴───┘",
  };
  for (int row = 1; row <= 19; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(screen.text(row), padTo80(cp437(kRows[row - 1])));
  }
  for (int row = 20; row <= 25; ++row) EXPECT_EQ(screen.text(row), std::string(80, ' '));

  // From row 4 down the box is 39 columns wide: an edge, 33 for the label, an edge, 3 for the
  // marker and an edge.
  const std::string box39(39, 'b');
  // The marker's three cells have the box colour until a marker is written into them.
  const std::string step = "b" + std::string(33, 'l') + "bbbbb";
  expectColours(1, std::string(35, 'b'));
  expectColours(2, "b" + std::string(33, 't') + "b" + std::string(20, 'n'));
  expectColours(3, "b" + std::string(33, 't') + "b");
  expectColours(4, box39);
  for (int row = 5; row <= 18; ++row) expectColours(row, step);
  expectColours(19, box39);

  EXPECT_EQ(screen.cursorRow(), 20);
  EXPECT_EQ(screen.cursorCol(), 1);
  EXPECT_EQ(screen.fg(), 1);
}

TEST_F(StatusScreenTest, DialRowShowsTheConfiguredNumber) {
  ctx.phoneNumber = "12125550123";
  // The eleven digits are grouped 1-3-3-4, and blanks fill the label up to 33 characters.
  EXPECT_EQ(stepLabel(ctx, 7), "Dialing 1-212-555-0123...        ");
  drawStatusScreen(ctx);
  EXPECT_EQ(screen.text(7, 2, 33), "Dialing 1-212-555-0123...        ");
  // Each label has to fill columns 2 to 34 exactly, or the edge after it would not land in column
  // 35.
  for (int row = 5; row <= 18; ++row) EXPECT_EQ(stepLabel(ctx, row).size(), 33u);
}

TEST_F(StatusScreenTest, CellMarkersLandInTheCellInTheCurrentColour) {
  drawStatusScreen(ctx);
  // Markers take the colour in force, and drawStatusScreen leaves the box colour set, so the
  // marker colour is chosen first.
  screen.setColour(kColourMarker, 0);

  // markWorking takes no row and writes where the cursor stands, so beginStep must have put it in
  // the cell, at column 36.
  beginStep(ctx, 5);
  EXPECT_EQ(screen.cursorRow(), 5);
  EXPECT_EQ(screen.cursorCol(), 36);
  markWorking(ctx);
  EXPECT_EQ(screen.text(5, 35, 5), cp437("│***│"));
  // Writing the marker ends the line, so the cursor has left the cell and another marker needs its
  // row again.
  EXPECT_EQ(screen.cursorRow(), 6);
  EXPECT_EQ(screen.cursorCol(), 1);

  screen.moveTo(22, 10);  // an abort poll moves the cursor; the next marks place themselves
  markDone(ctx, 5);
  EXPECT_EQ(screen.text(5, 35, 5), cp437("│OK!│"));
  markSkipped(ctx, 11);
  EXPECT_EQ(screen.text(11, 35, 5), cp437("│N/A│"));
  EXPECT_EQ(screen.cursorRow(), 12);
  EXPECT_EQ(screen.cursorCol(), 1);
  expectColours(5, std::string(34, '.') + "bgggb");
  expectColours(11, std::string(34, '.') + "bgggb");

  for (int row = 10; row <= 13; ++row) markDone(ctx, row);
  markDone(ctx, 14);
  // Both ends of the range are cleared, and the cursor ends up on the row below the last one.
  clearCells(ctx, 10, 13);
  for (int row = 10; row <= 13; ++row) EXPECT_EQ(screen.text(row, 35, 5), cp437("│   │"));
  EXPECT_EQ(screen.text(14, 36, 3), "OK!");  // outside the range: kept
  EXPECT_EQ(screen.text(5, 36, 3), "OK!");
  EXPECT_EQ(screen.cursorRow(), 14);
  EXPECT_EQ(screen.cursorCol(), 1);
}

TEST_F(StatusScreenTest, SetHeaderWidensAndIsBlankedBeforeTheFormattingPass) {
  drawStatusScreen(ctx);
  screen.setColour(kColourMarker, 0);
  const std::string top = cp437("┌─────────────────────────────────┐");

  // The header starts in column 36, right behind the 35 columns of the box's top edge. For set 7
  // it has 33 characters, its last blank included; for set 1000 it has 36.
  showSetHeader(ctx, kRetrievingLabel, 7);
  EXPECT_EQ(screen.text(1), padTo80(top + "Retrieving Weather Report set: 7 "));
  expectColours(1, std::string(35, 'b') + std::string(33, 'h'));
  // The header has a colour of its own, but the colour that was in force is put back.
  EXPECT_EQ(screen.fg(), kColourMarker);
  EXPECT_EQ(screen.cursorRow(), 2);
  EXPECT_EQ(screen.cursorCol(), 1);

  showSetHeader(ctx, kRetrievingLabel, 1000);
  EXPECT_EQ(screen.text(1), padTo80(top + "Retrieving Weather Report set: 1000 "));

  // Forty blanks cover columns 36 to 75, more than the longest header needs, and the cursor stays
  // on the row.
  clearSetHeader(ctx);
  EXPECT_EQ(screen.text(1), padTo80(top));
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorCol(), 76);
  expectColours(1, std::string(35, 'b') + std::string(40, 'g'));

  showSetHeader(ctx, kFormattingLabel, 12);
  EXPECT_EQ(screen.text(1), padTo80(top + "Formatting Weather Report set: 12 "));
  // The header colours only its own 34 cells; the six behind it still have the colour of the
  // blanks. As it erases nothing past its end, a shorter header would leave the tail of a longer
  // one without clearSetHeader in between.
  expectColours(1, std::string(35, 'b') + std::string(34, 'h') + std::string(6, 'g'));
}

// Every operation draws one frame and, once drawn, tells in words what it now shows; a frame
// that a failure cuts short is still ended, so no console keeps it held back.
TEST(StatusScreenFrames, EachOperationIsOneFrameThenItsWords) {
  struct Recording : ScreenModel, ProgressLine {
    std::vector<std::string> events;
    int failAtWrite = -1;
    void beginFrame() override { events.push_back("begin"); }
    void endFrame() override { events.push_back("end"); }
    void say(std::string_view words) override { events.push_back("say " + std::string(words)); }
    void write(std::string_view text, bool lineEnd) override {
      // Counts down once per write and throws when it meets 0, so 3 lets three writes through and
      // fails the fourth. Starting from -1 it moves away from 0 and never throws.
      if (failAtWrite-- == 0) throw std::bad_alloc();
      ScreenModel::write(text, lineEnd);
    }
  };
  TestRun run;
  Recording screen;
  // The recorder serves both as the screen and as the progress line.
  RunContext ctx{run.line, screen, run.keys, run.clock, screen};
  drawStatusScreen(ctx);
  beginStep(ctx, 7);
  markWorking(ctx);
  markDone(ctx, 7);
  clearCells(ctx, 10, 11);
  clearSetHeader(ctx);
  showSetHeader(ctx, kFormattingLabel, 3);
  showCarrierLine(ctx, true);
  showMessage(ctx, "Busy");  // a message, no frame
  // The first three calls make two frames between them, and showMessage makes none. The spoken
  // words leave out the blanks that pad a label or end the header.
  EXPECT_EQ(screen.events,
            (std::vector<std::string>{"begin", "end", "begin", "end",
                                      "say Dialing 1-800-555-0199... ***", "begin", "end",
                                      "say Dialing 1-800-555-0199... OK!", "begin", "end",
                                      "begin", "end", "begin", "end",
                                      "say Formatting Weather Report set: 3", "begin", "end",
                                      "say Carrier is NOT present!", "say Busy"}));

  screen.events.clear();
  screen.failAtWrite = 3;
  EXPECT_THROW(drawStatusScreen(ctx), std::bad_alloc);
  EXPECT_EQ(screen.events, (std::vector<std::string>{"begin", "end"}));
}

}  // namespace
}  // namespace nx
