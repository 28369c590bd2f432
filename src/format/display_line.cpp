#include "format/display_line.h"

#include <algorithm>

namespace nx {
namespace {

constexpr char kColourIntro = 3;
constexpr char kBullet = static_cast<char>(249);
constexpr std::size_t kBlankRun = 64 * 1024;

// A byte of the service's that a display would act on rather than show. The tab and the line
// ends (a CR or LF inside a line is text by the line rule) are the report's own layout.
bool isControl(unsigned char b) { return (b < 32 && b != '\t' && b != '\n' && b != '\r') || b == 127; }

}  // namespace

DisplayTable makeDisplayTable(const Settings& s) {
  char (*inCase)(char) = s.caseMode == CaseMode::Lower   ? lowerLetter
                         : s.caseMode == CaseMode::Upper ? upperLetter
                                                         : [](char c) { return c; };
  DisplayTable t;
  for (int b = 0; b < 256; ++b) {
    const char c = isControl(static_cast<unsigned char>(b)) ? ' ' : static_cast<char>(b);
    TitleCase atStart(true), inWord(true);
    inWord('a');
    t.shown[1][b] = inCase(atStart(c));
    t.shown[0][b] = inCase(inWord(c));
    t.letter[b] = isLetter(c) ? 1 : 0;
  }
  t.plainPrefix = {kColourIntro, s.lineColour};
  t.dottedPrefix = {kColourIntro, s.bulletColour, kBullet, kColourIntro, s.lineColour};
  for (std::string* prefix : {&t.plainPrefix, &t.dottedPrefix})
    for (char& c : *prefix) c = inCase(c);
  return t;
}

DisplayLineWriter::DisplayLineWriter(const Settings& settings, TextWriter& out)
    : table_(makeDisplayTable(settings)), out_(out) {}

void DisplayLineWriter::add(std::string_view piece) {
  const auto* in = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t n = piece.size();
  if (first_ && n > 0) {
    first_ = false;
    if (in[0] == '.') {
      // The dot is a word break, so dropping it before title-casing changes nothing else.
      start(true);
      ++in;
      --n;
    }
  }
  if (shown_.size() < n) shown_.resize(n);
  char* out = shown_.data();
  // One pass: every byte through the table, the end of the last byte other than a blank kept.
  std::size_t kept = 0;
  unsigned char inWord = inWord_;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = in[i];
    const char c = table_.shown[inWord ^ 1][b];
    out[i] = c;
    inWord = table_.letter[b];
    kept = c != ' ' ? i + 1 : kept;
  }
  inWord_ = inWord;
  if (kept == 0) {
    blanks_ += n;
    return;
  }
  if (!started_) start(false);
  if (blanks_ > 0) putBlanks();
  out_.write(std::string_view(out, kept));
  blanks_ = n - kept;
}

void DisplayLineWriter::finish() {
  if (started_) out_.write(kLineEnd);
  blanks_ = 0;
  first_ = true;
  started_ = false;
  inWord_ = 0;
}

void DisplayLineWriter::start(bool dotted) {
  started_ = true;
  out_.write(dotted ? table_.dottedPrefix : table_.plainPrefix);
}

void DisplayLineWriter::putBlanks() {
  static const std::string kBlanks(kBlankRun, ' ');
  while (blanks_ > 0) {
    const std::size_t n = std::min(blanks_, kBlankRun);
    out_.write(std::string_view(kBlanks).substr(0, n));
    blanks_ -= n;
  }
}

}  // namespace nx
