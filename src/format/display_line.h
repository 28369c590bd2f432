#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"
#include "core/text_records.h"

namespace nx {

/// The title case of every display line, one byte at a time: a letter (A-Z, a-z) that starts
/// a word (the first byte, or one after any non-letter, bytes 128 and up included, as the
/// host's display expects) becomes upper-case; with `lowerFirst` every other letter becomes
/// lower-case, else it stays as it stands. Every other byte is unchanged.
class TitleCase {
 public:
  explicit TitleCase(bool lowerFirst) : lowerFirst_(lowerFirst) {}
  /// The next byte of the text, title-cased.
  char operator()(char c) {
    if (!isLetter(c)) {
      wordStart_ = true;
      return c;
    }
    auto b = static_cast<unsigned char>(c);
    if (lowerFirst_) b |= 0x20;
    if (wordStart_) b &= static_cast<unsigned char>(~0x20);
    wordStart_ = false;
    return static_cast<char>(b);
  }

 private:
  bool lowerFirst_;
  bool wordStart_ = true;
};

/// What every report byte becomes in the display form under one call's settings, worked out
/// once per call so that a line costs one table look-up per byte: a control byte (0-31 and
/// 127, but the tab, LF and CR) is a blank, so that no byte of the service's can act on the
/// host's display, whose colour codes are the formatter's own; a letter takes the title case
/// of its place (TitleCase: small inside a word, a capital where a word starts), then
/// caseMode's case; every other byte stays.
struct DisplayTable {
  /// The display byte of each report byte: [0] inside a word, [1] where a word starts.
  std::array<std::array<char, 256>, 2> shown;
  /// 1 for a letter (the next byte is inside a word), 0 for a word break.
  std::array<unsigned char, 256> letter;
  /// What goes in front of a display line: byte 3 and lineColour; on a dotted line byte 3,
  /// bulletColour, byte 249 first; in caseMode's case.
  std::string plainPrefix;
  std::string dottedPrefix;
};

DisplayTable makeDisplayTable(const Settings& settings);

/// Writes display lines as their report lines are read, piece by piece, so that a line of any
/// length costs no more memory than a piece: each piece is converted in one pass and written
/// once; trailing blanks are held as a count until something other than a blank follows them
/// (a line that ends in them drops them); the prefix goes out once the line's first byte shows
/// whether it is dotted and its first other byte shows that it gives a display line at all.
class DisplayLineWriter {
 public:
  DisplayLineWriter(const Settings& settings, TextWriter& out);
  /// The next bytes of the current report line (the first piece begins a line).
  void add(std::string_view piece);
  /// The line has ended: its line end, when it gave a display line; the next piece begins
  /// another line.
  void finish();

 private:
  void start(bool dotted);
  void putBlanks();

  DisplayTable table_;
  TextWriter& out_;
  std::vector<char> shown_;  // one piece in its display form
  std::size_t blanks_ = 0;   // blanks held back
  bool first_ = true;        // no byte of the line seen yet
  bool started_ = false;     // the prefix is out
  unsigned char inWord_ = 0;
};

}  // namespace nx
