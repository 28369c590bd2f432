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
        title_(c);  // a word break, held back with the blanks
        continue;
      }
      if (!started_) start(false);
      if (blanks_ > 0) putBlanks();
      put(title_(c));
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
  TitleCase title_{true};
};

void copyHeader(TextWriter& work, ReportKind kind) {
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

}  // namespace nx
