#include "display_render.h"

namespace sim {
namespace {

// Code page 437, bytes 128-255.
const char* const kHighHalf[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

/// The SGR parameter of a text-mode colour number 0-15 (their order differs from ANSI's).
int sgrOf(int colour) {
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
      out += kHighHalf[b - 128];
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
