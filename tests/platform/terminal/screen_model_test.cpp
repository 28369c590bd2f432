/*
 * Checks how the screen grid places text and moves its cursor, with rows and columns counted from
 * 1.
 */
#include "platform/terminal/screen_model.h"

#include <gtest/gtest.h>

namespace nx {
namespace {

TEST(ScreenModel, WritesAtCursorInColourAndMovesOnLineEnd) {
  ScreenModel s;
  s.moveTo(3, 78);
  s.setColour(10, 0);
  s.write("abcd", false);  // wraps after column 80
  EXPECT_EQ(s.text(3, 78, 3), "abc");
  EXPECT_EQ(s.at(4, 1).ch, 'd');
  EXPECT_EQ(s.at(4, 1).fg, 10);
  EXPECT_EQ(s.cursorRow(), 4);
  EXPECT_EQ(s.cursorCol(), 2);
  s.write("", true);
  EXPECT_EQ(s.cursorRow(), 5);
  EXPECT_EQ(s.cursorCol(), 1);
}

TEST(ScreenModel, LineEndOnBottomRowScrolls) {
  ScreenModel s;
  s.moveTo(25, 1);
  // The line end on row 25 moves the grid up by one, so the text lands on row 24.
  s.write("last", true);
  EXPECT_EQ(s.text(24, 1, 4), "last");
  EXPECT_EQ(s.text(25, 1, 4), "    ");
  EXPECT_EQ(s.cursorRow(), 25);
}

}  // namespace
}  // namespace nx
