#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace nx {

/// A display file as the host's callers see it, for a terminal or a plain text: byte 3 and
/// the character after it (0-9, A-F in either case: the 16 text colours) become that
/// foreground colour as an SGR sequence, or vanish when colours are off (a byte 3 with any
/// other character after it ends the colour); CR LF, a lone CR and a lone LF end a line (the
/// colour is reset before every line end); the tab stays; every other byte is its code page
/// 437 character in UTF-8, bytes 0-31 and 127 included (their pictures), so that no byte of
/// the file acts on the terminal. Fed in pieces of any size: a colour code or a CR LF split
/// between two pieces reads as one.
class DisplayView {
 public:
  explicit DisplayView(bool colour) : colour_(colour) {}

  /// The text of the next bytes of the file.
  std::string render(std::string_view bytes);
  /// What the end of the file adds: the colour reset, when one is on.
  std::string finish();

 private:
  void endLine(std::string& out);

  bool colour_;
  bool coloured_ = false;   // a colour is on in the text given so far
  bool codeNext_ = false;   // the last piece ended in byte 3: its colour character comes next
  bool afterCr_ = false;    // the last piece ended in CR: an LF that starts this one is its end
};

/// Whether `out` is a terminal: where a display is shown in colour when nobody said.
bool isTerminal(std::FILE* out);

}  // namespace nx
