#pragma once
// A small model of the text-record rules, written from the rules themselves and sharing no
// code with the reader: it cuts fields and lines out of a file's bytes so that a harness can
// say what each read must give. Kept plain and slow on purpose.
#include <optional>
#include <string>
#include <string_view>

namespace nx::fuzz {

/// A file as the reading rules see it: everything from byte 26 on is never read, and byte 0 is
/// never delivered (it neither ends nor joins anything).
inline std::string readableBytes(std::string_view file) {
  std::string bytes;
  for (char c : file) {
    if (c == 26) break;
    if (c != 0) bytes.push_back(c);
  }
  return bytes;
}

struct TextModel {
  std::string bytes;  // readableBytes of the file
  std::size_t pos = 0;

  std::string collected;  // the bytes the last field collected, before trimming

  explicit TextModel(std::string_view file) : bytes(readableBytes(file)) {}

  bool atEnd() const { return pos >= bytes.size(); }
  int peek() const { return atEnd() ? -1 : static_cast<unsigned char>(bytes[pos]); }

  // A CR ends a line together with an LF directly behind it.
  void crEnd() {
    ++pos;
    if (peek() == '\n') ++pos;
  }
  // After a blank (number field) or a closing quote: blanks, then one comma or one line end.
  void afterField() {
    while (peek() == ' ') ++pos;
    if (peek() == ',') ++pos;
    else if (peek() == '\r') crEnd();
  }

  /// The bytes a field collects (before trimming), or nothing when the file ends before its
  /// first byte other than a blank (a read past the end). `quoted` tells a quoted text field.
  std::optional<std::string> field(bool number, bool& quoted) {
    while (peek() == ' ') ++pos;
    if (atEnd()) return std::nullopt;
    std::string& got = collected;
    got.clear();
    quoted = !number && peek() == '"';
    if (quoted) {
      ++pos;
      while (!atEnd() && peek() != '"') got.push_back(bytes[pos++]);
      if (peek() == '"') {
        ++pos;
        afterField();
      }
      return got;
    }
    int before = -1;  // the byte met just before this one, within the field
    while (!atEnd()) {
      const int c = peek();
      if (c == ',') {
        ++pos;
        break;
      }
      if (c == '\r' && before != '\n') {
        crEnd();
        break;
      }
      if (c == ' ' && number) {
        afterField();
        break;
      }
      ++pos;
      before = c;
      if (c == '\r') continue;             // directly after an LF: dropped
      if (c == '\n' && !number) continue;  // a text field drops LF
      got.push_back(static_cast<char>(c));
    }
    return got;
  }

  std::optional<std::string> textField() {
    bool quoted = false;
    std::optional<std::string> got = field(false, quoted);
    if (!got || quoted) return got;
    std::string& s = *got;
    std::size_t first = 0;
    while (first < s.size() && (s[first] == ' ' || s[first] == '\t')) ++first;
    std::size_t last = s.size();
    while (last > first && s[last - 1] == ' ') --last;
    return s.substr(first, last - first);
  }

  /// The bytes of a number field, to be scanned as a number.
  std::optional<std::string> numberField() {
    bool quoted = false;
    return field(true, quoted);
  }

  std::optional<char> charField() {
    std::optional<std::string> text = textField();
    if (!text) return std::nullopt;
    return text->empty() ? ' ' : (*text)[0];
  }

  std::optional<std::string> wholeLine() {
    if (atEnd()) return std::nullopt;
    std::string line;
    int before = -1;
    while (!atEnd()) {
      const int c = peek();
      if (c == '\r' && before != '\n') {
        crEnd();
        break;
      }
      line.push_back(static_cast<char>(c));
      before = c;
      ++pos;
    }
    return line;
  }
};

}  // namespace nx::fuzz
