/*
 * Translates display-file bytes to terminal text in one pass, carrying along only whether a colour
 * is on, which is switched off before each newline and at the end so that it never runs into what
 * follows.
 */
#include "display_render.h"

#include "platform/terminal/code_page.h"

namespace sim {
namespace {

/// The SGR parameter of a text-mode colour number 0-15 (their order differs from ANSI's).
int sgrOf(int colour) {
  // Red and blue trade places between the two orders: colour 12 is above 7, so it gives 90 +
  // kAnsi[4] = 91, bright red.
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (colour < 8 ? 30 : 90) + kAnsi[colour & 7];
}

int colourOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string renderDisplay(std::string_view bytes, bool colour) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  bool coloured = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 3) {
      if (i + 1 < bytes.size()) {
        // The character after byte 3 is consumed even when it names no colour; with colour on it
        // then resets to the default.
        int c = colourOf(bytes[++i]);
        if (colour) {
          out += c < 0 ? "\x1b[0m" : "\x1b[0;" + std::to_string(sgrOf(c)) + "m";
          coloured = c >= 0;
        }
      }
    } else if (b == '\r') {
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      if (coloured) out += "\x1b[0m";
      coloured = false;
      out += '\n';
    } else if (b == '\n') {
      if (coloured) out += "\x1b[0m";
      coloured = false;
      out += '\n';
    } else if (b == 249) {
      out += colour ? "•" : "*";
    } else if (b >= 128) {
      nx::appendGlyph(out, b, true);
    } else if (b < 32 && b != '\t') {
      out += '.';
    } else {
      out += static_cast<char>(b);
    }
  }
  if (coloured) out += "\x1b[0m";
  return out;
}

}  // namespace sim
