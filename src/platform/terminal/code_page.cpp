/*
 * Maps code page 437 bytes to text through four tables, one UTF-8 and one ASCII for each of the
 * ranges 0-31 and 128-255. appendGlyph picks the table by range and mode and appends to the
 * caller's string; codes 32-126 pass unchanged and 127 is handled apart. cp437ToUtf8 runs it over
 * a whole text.
 */
#include "platform/terminal/code_page.h"

namespace nx {
namespace {

// The pictures the code page shows for 1-31; a console never sends them as controls.
constexpr const char* kLowGlyphs[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};

constexpr const char* kHighGlyphs[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0"};

// One ASCII character per code, in the same order as the tables above.
constexpr char kLowAscii[] = " oo****.#o#mfdd*><|!PS-|^v><L-^v";
constexpr char kHighAscii[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--?" "?!<>"  // split: no trigraph
    "###|++++++|+++++"
    "++++-++++++++-++"
    "+++++++++++#####"
    "aBGpSsutFTOd8fen"
    "=+><()/~o..vn2* ";

// 32 and 128 characters plus the closing NUL: one lost or added in a string stops the build
// instead of shifting the codes after it.
static_assert(sizeof kLowAscii == 33 && sizeof kHighAscii == 129);

}  // namespace

void appendGlyph(std::string& out, unsigned char ch, bool utf8) {
  if (ch >= 32 && ch < 127) {
    out += static_cast<char>(ch);
  } else if (ch < 32) {
    if (utf8) out += kLowGlyphs[ch]; else out += kLowAscii[ch];
  } else if (ch == 127) {
    out += utf8 ? "⌂" : "^";
  } else {
    // Code 130 reads entry 2: é in UTF-8, e in ASCII.
    if (utf8) out += kHighGlyphs[ch - 128]; else out += kHighAscii[ch - 128];
  }
}

std::string cp437ToUtf8(std::string_view text) {
  std::string out;
  // A lower bound only, as a glyph can take up to three bytes.
  out.reserve(text.size());
  for (char c : text) appendGlyph(out, static_cast<unsigned char>(c), true);
  return out;
}

}  // namespace nx
