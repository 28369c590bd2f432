#pragma once
// A small model of the report formatter, written from the formatter's rules and sharing no code
// with it: the display file that a captured report and a header file must give.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/text_model.h"

namespace nx::fuzz {

/// The lines of a file as whole-line reads give them until the end-of-file test is true.
inline std::vector<std::string> modelLines(std::string_view file) {
  TextModel model(file);
  std::vector<std::string> lines;
  while (!model.atEnd()) lines.push_back(*model.wholeLine());
  return lines;
}

inline bool modelIsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/// Every letter that starts the text or follows a non-letter made a capital.
inline std::string modelTitleCase(std::string_view text) {
  std::string out;
  bool wordStart = true;
  for (char c : text) {
    if (!modelIsLetter(c)) {
      wordStart = true;
      out.push_back(c);
    } else if (wordStart) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
      wordStart = false;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

struct FormatterSettings {
  char lineColour = '7';
  char bulletColour = '9';
  float caseMode = 1;
};

/// The display file: the header's lines, then one colour-coded line per report line that is not
/// empty after trimming (control bytes counted as blanks), every line ended by CR LF.
inline std::string modelDisplayFile(std::string_view header, std::string_view report,
                                    const FormatterSettings& s) {
  std::string out;
  for (const std::string& line : modelLines(header)) out += line + "\r\n";
  for (std::string line : modelLines(report)) {
    for (char& c : line) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      // The service's control bytes show as blanks; the tab and line ends stay.
      if ((c >= 0 && c < 32 && c != '\t' && c != '\n' && c != '\r') || c == 127) c = ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line = modelTitleCase(line);
    std::string display;
    if (!line.empty() && line[0] == '.') {
      display = std::string{'\3', s.bulletColour, static_cast<char>(249), '\3', s.lineColour} +
                line.substr(1);
    } else {
      if (line.empty()) continue;
      display = std::string{'\3', s.lineColour} + line;
    }
    if (s.caseMode == 2) {
      for (char& c : display)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    } else if (s.caseMode == 3) {
      for (char& c : display)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    out += display + "\r\n";
  }
  return out;
}

}  // namespace nx::fuzz
