/*
 * Translates a display file byte by byte into terminal text. Three flags carry an open colour, an
 * awaited colour character and a preceding CR from one render call to the next, and finish closes
 * what is still open.
 */
#include "platform/terminal/display_view.h"

#include <unistd.h>

#include "platform/terminal/code_page.h"

namespace nx {
namespace {

constexpr unsigned char kColourCode = 3;
constexpr const char* kReset = "\x1b[0m";

// The colour numbers of the text screen are ordered blue, green, cyan, red...; ANSI's red,
// green, yellow, blue...
int sgrOf(int colour) {
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Colour 12 is the bright form of 4: 90 + kAnsi[4] gives 91.
  return (colour < 8 ? 30 : 90) + kAnsi[colour & 7];
}

int colourOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void DisplayView::endLine(std::string& out) {
  if (coloured_) out += kReset;
  coloured_ = false;
  out += '\n';
}

std::string DisplayView::render(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    const bool lfOfCrLf = afterCr_ && b == '\n';
    afterCr_ = false;
    // Tested before the other cases, so the character after byte 3 is consumed even when it is a
    // line end or another 3.
    if (codeNext_) {
      codeNext_ = false;
      const int c = colourOf(ch);
      // An invalid code writes a reset only while a colour is on.
      if (colour_ && (c >= 0 || coloured_))
        out += c < 0 ? std::string(kReset) : "\x1b[0;" + std::to_string(sgrOf(c)) + "m";
      coloured_ = colour_ && c >= 0;
    } else if (b == kColourCode) {
      codeNext_ = true;
    } else if (lfOfCrLf) {
      // The line ended at its CR.
    } else if (b == '\r' || b == '\n') {
      endLine(out);
      afterCr_ = b == '\r';
    } else if (b == '\t') {
      out += '\t';
    } else {
      appendGlyph(out, b, true);
    }
  }
  return out;
}

std::string DisplayView::finish() {
  std::string out;
  if (coloured_) out += kReset;
  // A byte 3 left waiting at the end is dropped without output.
  coloured_ = codeNext_ = afterCr_ = false;
  return out;
}

bool isTerminal(std::FILE* out) { return ::isatty(::fileno(out)) == 1; }

}  // namespace nx
