#include "platform/terminal/display_view.h"

#include <gtest/gtest.h>

namespace nx {
namespace {

// The text of `bytes` fed in pieces of `piece` bytes.
std::string inPieces(std::string_view bytes, std::size_t piece, bool colour) {
  DisplayView view(colour);
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += piece) out += view.render(bytes.substr(at, piece));
  return out + view.finish();
}

// A colour code, a CR LF and a lone CR read the same whichever piece they fall in: the file
// is read in pieces, and a piece may end between byte 3 and its colour, or CR and LF.
TEST(DisplayView, PiecesReadAsTheWholeFile) {
  const std::string file = "\x03" "7Line\r\n\x03" "9\xf9\x03" "7Dot\r\rNext\x03" "bEnd";
  EXPECT_EQ(inPieces(file, file.size(), true),
            "\x1b[0;37mLine\x1b[0m\n\x1b[0;94m∙\x1b[0;37mDot\x1b[0m\n\nNext\x1b[0;96mEnd\x1b[0m");
  EXPECT_EQ(inPieces(file, file.size(), false), "Line\n∙Dot\n\nNextEnd");
  for (const bool colour : {true, false})
    for (std::size_t piece = 1; piece < file.size(); ++piece)
      EXPECT_EQ(inPieces(file, piece, colour), inPieces(file, file.size(), colour)) << piece;
}

}  // namespace
}  // namespace nx
