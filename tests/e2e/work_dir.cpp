/*
 * Gives a run of the program a private directory on disk, builds input files for it, and computes
 * in memory what its output files should hold. The expected values form a chain: capturedReport
 * turns the raw bytes of a session into report text, and displayFile turns such text plus a header
 * into the coloured display form. Both work on ASCII letters only, so results do not depend on the
 * locale. The free functions touch no files; disk access stays in WorkDir, whose other methods
 * rely on the path its constructor sets.
 */
#include "e2e/work_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace e2e {
namespace fs = std::filesystem;
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string upperAll(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

// The lines of a text file as its readers see them: CR LF or a lone CR ends a line (a CR
// right after an LF is text), byte 26 ends the file, byte 0 is dropped.
std::vector<std::string> textLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t end = bytes.find('\x1a');
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  size_t i = 0;
  while (i < bytes.size()) {
    std::string line;
    char prev = 0;
    for (; i < bytes.size(); ++i) {
      char c = bytes[i];
      // prev starts at 0 for each line, so in "A\r\n\r\nB" the second CR ends an empty line, while
      // "A\n\rB" stays one line.
      if (c == '\r' && prev != '\n') break;
      if (c != '\0') line += c;
      prev = c;
    }
    if (i < bytes.size()) {  // the ending CR and an LF right behind it
      ++i;
      if (i < bytes.size() && bytes[i] == '\n') ++i;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

WorkDir::WorkDir() {
  std::string tmpl = (fs::temp_directory_path() / "nimborax-e2e.XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer; tmpl then
  // holds the real path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

WorkDir::~WorkDir() {
  if (std::getenv("NIMBORAX_E2E_KEEP")) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void WorkDir::copyExamples() const {
  for (const auto& entry : fs::directory_iterator(NIMBORAX_EXAMPLES)) {
    if (entry.is_regular_file()) {
      fs::copy_file(entry.path(), fs::path(path_) / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
  }
}

void WorkDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string WorkDir::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened reads as an empty string, just like an empty one; exists() tells
  // them apart.
  ss << in.rdbuf();
  return ss.str();
}

bool WorkDir::exists(std::string_view name) const { return fs::exists(file(name)); }

std::string ConfigItems::text() const {
  std::string out;
  for (const auto& item : items) out += item + "\r\n";
  return out;
}

std::string channelRecords(int channels, int channel, int port, int irq) {
  std::string bytes(static_cast<size_t>(channels) * 64, '\0');
  // Channels count from 1 and must not exceed `channels`, or the writes miss the buffer. Numbers
  // go low byte first: channel 2 with port 0x3F8 puts F8 at byte 112 and 03 at 113.
  size_t at = static_cast<size_t>(channel - 1) * 64;
  bytes[at + 48] = static_cast<char>(port & 0xFF);
  bytes[at + 49] = static_cast<char>((port >> 8) & 0xFF);
  bytes[at + 54] = static_cast<char>(irq & 0xFF);
  bytes[at + 55] = static_cast<char>((irq >> 8) & 0xFF);
  return bytes;
}

std::string capturedReport(std::string_view command, std::string_view sent) {
  static const std::string kAdverse =
      "ADVERSE WEATHER CONDITIONS ARE AVAILABLE.\r\n\r\nDO YOU WISH TO VIEW THEM (Y/N)..........? ";
  std::string text;
  std::string upperText;
  for (char c : sent) {
    if (c == '\0') continue;  // a received NUL never reaches the text
    text += c;
    upperText += upper(c);
    // Matched on an upper-cased copy, so the prompt is found in any letter case while text keeps
    // its own.
    if (upperText.size() >= kAdverse.size() &&
        upperText.compare(upperText.size() - kAdverse.size(), kAdverse.size(), kAdverse) == 0) {
      text.resize(text.size() - kAdverse.size());
      break;
    }
    if (text.size() >= 9 && text.compare(text.size() - 9, 9, "(Y/N)...?") == 0) break;
  }
  // Each cut is the echo plus the two characters after it. Entries are tried in turn on what the
  // previous one left.
  static const std::pair<const char*, size_t> kEchoes[] = {
      {" LFP", 6}, {" FA", 5}, {" ZFP", 6}, {" REC", 6}};
  for (const auto& [echo, cut] : kEchoes) {
    std::string_view e(echo);
    if (text.size() >= e.size() && upperAll(text.substr(0, e.size())) == e) {
      text.erase(0, std::min(cut, text.size()));
    }
  }
  if (text.size() < 34) return {};
  text.resize(text.size() - 34);
  size_t drop = command == "FA" ? 7 : 6;
  text.erase(0, std::min(drop, text.size()));
  for (char& c : text) c = lower(c);
  return text;
}

std::string displayFile(std::string_view captured, std::string_view header, char lineColour,
                        char bulletColour, double caseMode) {
  std::string out;
  for (const auto& line : textLines(header)) out += line + "\r\n";
  for (std::string line : textLines(captured)) {
    for (char& c : line) c = lower(c);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    bool wordStart = true;
    for (char& c : line) {
      if (!isLetter(c)) {
        wordStart = true;
      } else if (wordStart) {
        c = upper(c);
        wordStart = false;
      }
    }
    std::string display;
    if (!line.empty() && line[0] == '.') {
      display = std::string{'\x03', bulletColour, '\xf9', '\x03', lineColour} + line.substr(1);
    } else {
      // Tested after trimming, so a line of blanks is dropped too.
      if (line.empty()) continue;
      display = std::string{'\x03', lineColour} + line;
    }
    // Any other mode keeps the title case made above, where each letter after a non-letter is a
    // capital: "5pm o'hare" gives "5Pm O'Hare".
    if (caseMode == 2) {
      for (char& c : display) c = lower(c);
    } else if (caseMode == 3) {
      for (char& c : display) c = upper(c);
    }
    out += display + "\r\n";
  }
  return out;
}

}  // namespace e2e
