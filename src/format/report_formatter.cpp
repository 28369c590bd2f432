#include "format/report_formatter.h"

#include "core/abort_watch.h"
#include "core/files.h"
#include "core/report_kind.h"
#include "core/status_screen.h"
#include "core/text_records.h"
#include "platform/files/work_file.h"

namespace nx {
namespace {

constexpr char kColourIntro = 3;
constexpr char kBullet = static_cast<char>(249);

// Only A-Z and a-z are letters: code page 437 accented letters and every other byte from 128
// up count as word breaks, as the host's display expects.

// Appends text title-cased; with lowerFirst every letter is first made small, so that only the
// letters that start a word end up capitals. Works in place on `out` to keep the per-line cost
// to the bytes themselves.
void appendTitleCase(std::string& out, std::string_view text, bool lowerFirst) {
  std::size_t base = out.size();
  out.resize(base + text.size());
  char* dst = out.data() + base;
  bool wordStart = true;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (isLetter(c)) {
      if (lowerFirst) c |= 0x20;
      if (wordStart) c &= static_cast<unsigned char>(~0x20);
      wordStart = false;
    } else {
      wordStart = true;
    }
    *dst++ = static_cast<char>(c);
  }
}

// The display form of one report line, built as the line is read, piece by piece, so that a
// line of any length costs no more memory than a piece: trailing blanks are held as a count
// until something other than a blank follows them (a line that ends in them drops them), and
// the line's prefix goes out once its first byte shows whether the line is dotted and its
// first other byte shows that it gives a display line at all.
class DisplayLine {
 public:
  DisplayLine(const Settings& s, TextWriter& out) : s_(s), out_(out) {
    convert_ = s.caseMode == 2.0f ? lowerLetter : s.caseMode == 3.0f ? upperLetter : nullptr;
  }

  void add(std::string_view piece) {
    buffer_.clear();
    for (char c : piece) {
      if (first_) {
        first_ = false;
        if (c == '.') {
          // The dot is a word break, so dropping it before title-casing changes nothing else.
          start(true);
          continue;
        }
      }
      if (c == ' ') {
        ++blanks_;
        wordStart_ = true;
        continue;
      }
      if (!started_) start(false);
      if (blanks_ > 0) putBlanks();
      auto b = static_cast<unsigned char>(c);
      if (isLetter(c)) {
        b |= 0x20;
        if (wordStart_) b &= static_cast<unsigned char>(~0x20);
        wordStart_ = false;
      } else {
        wordStart_ = true;
      }
      put(static_cast<char>(b));
    }
    out_.write(buffer_);
  }

  /// The line has ended: its line end, when it gave a display line.
  void finish() {
    if (started_) out_.write(kLineEnd);
  }

 private:
  void start(bool dotted) {
    started_ = true;
    put(kColourIntro);
    if (dotted) {
      put(s_.bulletColour);
      put(kBullet);
      put(kColourIntro);
    }
    put(s_.lineColour);
  }
  void put(char c) { buffer_.push_back(convert_ ? convert_(c) : c); }
  void putBlanks() {
    while (blanks_ > 0) {
      const std::size_t n = std::min<std::size_t>(blanks_, 64 * 1024);
      buffer_.append(n, ' ');
      blanks_ -= n;
      if (buffer_.size() >= 64 * 1024) {
        out_.write(buffer_);
        buffer_.clear();
      }
    }
  }

  const Settings& s_;
  TextWriter& out_;
  char (*convert_)(char);
  std::string buffer_;
  std::size_t blanks_ = 0;
  bool first_ = true;
  bool started_ = false;
  bool wordStart_ = true;
};

void copyHeader(TextWriter& work, ReportKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= kReportKinds.size())
    throw FatalError("no header file for report kind " + std::to_string(index));
  TextReader header{std::string(kindInfo(kind).headerFile)};
  while (!atFileEnd(header)) writeTextLine(work, readWholeLine(header));
}

}  // namespace

void formatReport(RunContext& ctx, const std::string& reportFile, ReportKind kind) {
  markWorking(ctx);
  TextReader report(reportFile);
  // The display form is written into this run's own work file beside the report and put on
  // the disk before one rename replaces the captured form: at every moment the report's name
  // holds one whole form or the other, and a run that ends before leaves no work file.
  WorkFile work(reportFile);
  requireFile(work.create());
  TextWriter out(work.file());
  copyHeader(out, kind);

  // Each report line is read and written in pieces: a line of any length costs a piece.
  constexpr std::size_t kPiece = 64 * 1024;
  std::string piece;
  while (!atFileEnd(report)) {
    DisplayLine display(ctx.settings, out);
    bool afterLf = false;
    bool ended = readLinePiece(report, piece, kPiece, afterLf);
    pollAbort(ctx);  // once per line; the display form goes to the work file alone
    display.add(piece);
    while (!ended) {
      ended = readLinePiece(report, piece, kPiece, afterLf);
      display.add(piece);
    }
    display.finish();
  }
  out.close();
  requireFile(work.commit());
}

std::string titleCaseWords(std::string_view text) {
  std::string out;
  appendTitleCase(out, text, false);
  return out;
}

}  // namespace nx
